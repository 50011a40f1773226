// Files below the document root, with their types, validators and
// conditional requests.
#include "file_cache.h"
#include "sorvex.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct mime_entry {
	const char *ext;
	const char *type;
};

const mime_entry mime_types[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "application/javascript"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"ico", "image/x-icon"},
        {"webp", "image/webp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"pdf", "application/pdf"},
        {"gz", "application/gzip"},
        {"tar", "application/x-tar"},
        {"bin", "application/octet-stream"},
};

struct static_file {
	cached_file *f;
	int64_t off, left;
};

void pump(conn *c)
{
	auto *sf = static_cast<static_file *>(c->hdata);
	char buf[16384];
	while (sf->left > 0 && conn_pending(c) < 65536) {
		ssize_t n = pread(sf->f->fd, buf, size_t(std::min<int64_t>(sf->left, sizeof(buf))),
		                  sf->off);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			// the file shrank under us: the promised length cannot be kept
			file_cache_put(sf->f);
			delete sf;
			conn_fail(c);
			return;
		}
		sf->off += n;
		sf->left -= n;
		if (sf->left == 0) {
			// the last piece leaves with the held head, if any; a file
			// the cache does not keep is closed after the reply went out
			cached_file *f = sf->f;
			delete sf;
			conn_reply_last(c, buf, size_t(n));
			file_cache_put(f);
			return;
		}
		if (!conn_reply_body(c, buf, size_t(n)))
			break;
	}
}

void abort_file(conn *c)
{
	auto *sf = static_cast<static_file *>(c->hdata);
	file_cache_put(sf->f);
	delete sf;
}

const handler_ops file_ops = {nullptr, pump, abort_file};

std::string etag_of(const struct stat &st)
{
	char buf[64];
	snprintf(buf, sizeof(buf), "\"%llx-%llx-%llx\"", (unsigned long long)st.st_ino,
	         (unsigned long long)st.st_size, (unsigned long long)st.st_mtime);
	return buf;
}

// If-None-Match: "*" or a list of tags (weak ones compared weakly).
bool etag_matches(const std::string &list, const std::string &tag)
{
	if (list == "*")
		return true;
	size_t i = 0;
	while (i < list.size()) {
		size_t comma = list.find(',', i);
		if (comma == std::string::npos)
			comma = list.size();
		std::string item = list.substr(i, comma - i);
		size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
		if (a != std::string::npos) {
			item = item.substr(a, b - a + 1);
			if (item.compare(0, 2, "W/") == 0)
				item = item.substr(2);
			if (item == tag)
				return true;
		}
		i = comma + 1;
	}
	return false;
}

} // namespace

const char *mime_type(const std::string &path)
{
	size_t slash = path.rfind('/');
	size_t dot = path.rfind('.');
	if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
		const char *ext = path.c_str() + dot + 1;
		for (const auto &m : mime_types)
			if (!strcasecmp(ext, m.ext))
				return m.type;
	}
	return "application/octet-stream";
}

std::string http_date(time_t t)
{
	struct tm tm;
	gmtime_r(&t, &tm);
	char buf[64];
	strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &tm);
	return buf;
}

namespace
{

// One formatted date kept per use (the Date header, files' times): most
// requests ask for the one of the request before.
struct date_memo {
	time_t t = -1;
	std::string text;
	const std::string &get(time_t now)
	{
		if (now != t) {
			t = now;
			text = http_date(now);
		}
		return text;
	}
};

} // namespace

const std::string &http_date_now()
{
	static date_memo memo;
	return memo.get(time(nullptr));
}

const std::string &http_date_cached(time_t t)
{
	static date_memo memo;
	return memo.get(t);
}

bool http_parse_date(const std::string &s, time_t &out)
{
	struct tm tm {
	};
	const char *end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
	if (!end || *end)
		return false;
	out = timegm(&tm);
	return true;
}

void static_serve(conn *c)
{
	const http_request &r = c->req;
	if (r.method != "GET" && r.method != "HEAD") {
		conn_reply_simple(c, 405, "Allow: GET, HEAD\r\n");
		return;
	}
	std::string path = sorvex_cfg.docroot + r.path;
	int err = 0;
	cached_file *f = file_cache_get(path, err);
	if (!f && err == EISDIR) {
		if (r.path.back() != '/') {
			std::string loc = r.path + "/";
			if (!r.query.empty())
				loc += "?" + r.query;
			conn_reply_simple(c, 301, ("Location: " + loc + "\r\n").c_str());
			return;
		}
		path += "index.html";
		f = file_cache_get(path, err);
	}
	if (!f) {
		conn_reply_simple(c, err == EACCES ? 403 : 404);
		return;
	}
	const struct stat &st = f->st;
	// the tag of a file served before is formatted once
	if (f->note.empty() || f->note_st.st_ino != st.st_ino || f->note_st.st_size != st.st_size ||
	    f->note_st.st_mtime != st.st_mtime) {
		f->note = etag_of(st);
		f->note_st = st;
	}
	const std::string &tag = f->note;
	std::string validators =
	        "ETag: " + tag + "\r\nLast-Modified: " + http_date_cached(st.st_mtime) + "\r\n";
	bool not_modified = false;
	if (const std::string *inm = r.header("If-None-Match")) {
		not_modified = etag_matches(*inm, tag);
	} else if (const std::string *ims = r.header("If-Modified-Since")) {
		time_t since;
		not_modified = http_parse_date(*ims, since) && st.st_mtime <= since;
	}
	if (not_modified) {
		file_cache_put(f);
		conn_reply_head(c, 304, nullptr, validators, -1);
		conn_reply_end(c);
		return;
	}
	std::string h = std::string("Content-Type: ") + mime_type(path) + "\r\n" + validators;
	int64_t size = st.st_size;
	conn_reply_head(c, 200, nullptr, h, size);
	if (c->no_body || size == 0) {
		file_cache_put(f);
		conn_reply_end(c);
		return;
	}
	c->h = &file_ops;
	c->hdata = new static_file{f, 0, size};
	pump(c);
}
