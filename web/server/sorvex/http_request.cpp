// Request head parsing. Everything a client sends is checked here before
// any handler sees it: line ends, token characters, the size limits and
// the framing of the body.
#include "http_request.h"

#include <cstring>
#include <libsarn/hex.h>
#include <strings.h>

namespace
{

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// Field values may hold visible characters, blanks and obs-text; no
// control characters.
bool value_ok(const std::string &v)
{
	for (unsigned char c : v)
		if ((c < 0x20 && c != '\t') || c == 0x7f)
			return false;
	return true;
}

std::string trim(const char *p, const char *end)
{
	while (p < end && (*p == ' ' || *p == '\t'))
		p++;
	while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
		end--;
	return std::string(p, size_t(end - p));
}

// A comma-separated header list holding `word` (case-insensitive).
bool list_has(const std::string &v, const char *word)
{
	size_t wl = strlen(word), i = 0;
	while (i < v.size()) {
		size_t comma = v.find(',', i);
		if (comma == std::string::npos)
			comma = v.size();
		std::string item = trim(v.data() + i, v.data() + comma);
		if (item.size() == wl && !strncasecmp(item.data(), word, wl))
			return true;
		i = comma + 1;
	}
	return false;
}

int fail(int *status, int code)
{
	*status = code;
	return -1;
}

// The request line: method SP target SP HTTP/1.x
bool parse_request_line(const char *p, const char *end, http_request &req, int *status)
{
	const char *sp1 = static_cast<const char *>(memchr(p, ' ', size_t(end - p)));
	if (!sp1 || sp1 == p) {
		*status = 400;
		return false;
	}
	for (const char *q = p; q < sp1; q++)
		if (!http_token_char((unsigned char)*q)) {
			*status = 400;
			return false;
		}
	const char *t = sp1 + 1;
	const char *sp2 = static_cast<const char *>(memchr(t, ' ', size_t(end - t)));
	if (!sp2 || sp2 == t) {
		*status = 400;
		return false;
	}
	const char *ver = sp2 + 1;
	if (end - ver != 8 || memcmp(ver, "HTTP/", 5) != 0 || !is_digit(ver[5]) || ver[6] != '.' ||
	    !is_digit(ver[7])) {
		*status = 400;
		return false;
	}
	if (ver[5] != '1') {
		*status = 505;
		return false;
	}
	req.minor = ver[7] - '0';
	req.method.assign(p, size_t(sp1 - p));
	req.target.assign(t, size_t(sp2 - t));
	for (unsigned char c : req.target)
		if (c <= 0x20 || c == 0x7f) {
			*status = 400;
			return false;
		}
	if (req.target[0] != '/') {
		// absolute-form is for proxies; "*" only for OPTIONS
		*status = 400;
		return false;
	}
	size_t q = req.target.find('?');
	std::string raw = req.target.substr(0, q);
	if (q != std::string::npos)
		req.query = req.target.substr(q + 1);
	size_t hash = req.query.find('#');
	if (hash != std::string::npos)
		req.query.resize(hash);
	std::string decoded;
	if (!http_url_decode(raw, decoded, false) || !http_normalise_path(decoded, req.path)) {
		*status = 400;
		return false;
	}
	// no file of ours has control characters in its name, and the path
	// reaches headers (redirects) and script environments
	for (unsigned char c : req.path)
		if (c < 0x20 || c == 0x7f) {
			*status = 400;
			return false;
		}
	return true;
}

} // namespace

bool http_token_char(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return true;
	if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
		return true;
	return c && strchr("!#$%&'*+-.^_`|~", c);
}

const std::string *http_request::header(const char *name) const
{
	for (const auto &h : headers)
		if (!strcasecmp(h.name.c_str(), name))
			return &h.value;
	return nullptr;
}

bool http_url_decode(const std::string &in, std::string &out, bool plus_is_space)
{
	out.clear();
	out.reserve(in.size());
	for (size_t i = 0; i < in.size(); i++) {
		char c = in[i];
		if (c == '%') {
			if (i + 2 >= in.size())
				return false;
			int hi = hex_digit_value(in[i + 1]), lo = hex_digit_value(in[i + 2]);
			if (hi < 0 || lo < 0)
				return false;
			c = char(hi * 16 + lo);
			if (!c)
				return false;
			i += 2;
		} else if (c == '+' && plus_is_space) {
			c = ' ';
		}
		out += c;
	}
	return true;
}

bool http_normalise_path(const std::string &in, std::string &out)
{
	std::vector<std::string> parts;
	size_t i = 0;
	while (i <= in.size()) {
		size_t slash = in.find('/', i);
		if (slash == std::string::npos)
			slash = in.size();
		std::string seg = in.substr(i, slash - i);
		if (seg == "..") {
			if (parts.empty())
				return false;
			parts.pop_back();
		} else if (!seg.empty() && seg != ".") {
			parts.push_back(seg);
		}
		i = slash + 1;
	}
	out = "/";
	for (size_t k = 0; k < parts.size(); k++) {
		out += parts[k];
		if (k + 1 < parts.size())
			out += '/';
	}
	// a trailing slash names a directory: keep it
	if (!parts.empty() && !in.empty() && in.back() == '/')
		out += '/';
	return true;
}

int http_parse_head(const char *buf, size_t len, http_request &req, int *status)
{
	if (!buf || !len)
		return 0;
	// Leading empty lines before a request are tolerated.
	size_t start = 0;
	while (start < len && (buf[start] == '\r' || buf[start] == '\n'))
		start++;
	if (start > 8)
		return fail(status, 400);
	const char *p = buf + start;
	const char *end = buf + len;
	// Find the end of the head: an empty line (CRLF CRLF, or bare LFs).
	const char *head_end = nullptr;
	for (const char *q = p; q < end; q++) {
		if (*q != '\n')
			continue;
		if (q + 1 < end && q[1] == '\n') {
			head_end = q + 2;
			break;
		}
		if (q + 2 < end && q[1] == '\r' && q[2] == '\n') {
			head_end = q + 3;
			break;
		}
	}
	if (!head_end) {
		if (len >= HTTP_HEAD_MAX) {
			const char *nl =
			        static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
			return fail(status, nl ? 431 : 414);
		}
		return 0;
	}
	if (size_t(head_end - buf) > HTTP_HEAD_MAX)
		return fail(status, 431);

	req = http_request{};
	bool first = true;
	bool have_length = false;
	const char *line = p;
	while (line < head_end) {
		const char *nl =
		        static_cast<const char *>(memchr(line, '\n', size_t(head_end - line)));
		const char *le = nl;
		if (le > line && le[-1] == '\r')
			le--;
		if (memchr(line, '\0', size_t(le - line)) || memchr(line, '\r', size_t(le - line)))
			return fail(status, 400);
		if (le == line)
			break; // the empty line
		if (first) {
			if (!parse_request_line(line, le, req, status))
				return -1;
			first = false;
		} else {
			if (*line == ' ' || *line == '\t')
				return fail(status, 400); // folded lines are obsolete
			const char *colon =
			        static_cast<const char *>(memchr(line, ':', size_t(le - line)));
			if (!colon || colon == line)
				return fail(status, 400);
			for (const char *q = line; q < colon; q++)
				if (!http_token_char((unsigned char)*q))
					return fail(status, 400);
			if (req.headers.size() >= HTTP_HEADERS_MAX)
				return fail(status, 431);
			http_header h{std::string(line, size_t(colon - line)), trim(colon + 1, le)};
			if (!value_ok(h.value))
				return fail(status, 400);
			req.headers.push_back(std::move(h));
		}
		line = nl + 1;
	}
	if (first)
		return fail(status, 400);

	for (const auto &h : req.headers) {
		if (!strcasecmp(h.name.c_str(), "Content-Length")) {
			if (h.value.empty() || h.value.size() > 18)
				return fail(status, h.value.empty() ? 400 : 413);
			int64_t n = 0;
			for (char c : h.value) {
				if (!is_digit(c))
					return fail(status, 400);
				n = n * 10 + (c - '0');
			}
			// differing lengths make the framing ambiguous
			if (have_length && n != req.content_length)
				return fail(status, 400);
			req.content_length = n;
			have_length = true;
		} else if (!strcasecmp(h.name.c_str(), "Transfer-Encoding")) {
			// Bodies must say their length up front, so that they can be
			// bounded before anything runs.
			return fail(status, list_has(h.value, "chunked") ? 411 : 501);
		} else if (!strcasecmp(h.name.c_str(), "Expect")) {
			if (strcasecmp(h.value.c_str(), "100-continue"))
				return fail(status, 417);
			req.expect_continue = req.minor >= 1;
		}
	}
	if (req.minor >= 1 && !req.header("Host"))
		return fail(status, 400);
	const std::string *conn = req.header("Connection");
	if (req.minor == 0)
		req.keep_alive = conn && list_has(*conn, "keep-alive");
	else
		req.keep_alive = !(conn && list_has(*conn, "close"));
	return int(head_end - buf);
}
