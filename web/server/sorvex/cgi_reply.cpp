// CGI reply heads. A script's header lines go out to the client as they
// are, so anything that could split or smuggle a header is refused here.
#include "cgi_reply.h"

#include <cstring>
#include <strings.h>

namespace
{

struct reason_entry {
	int status;
	const char *text;
};

const reason_entry reasons[] = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {411, "Length Required"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {417, "Expectation Failed"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
};

// Headers that describe this hop's framing are the server's own.
bool hop_by_hop(const std::string &name)
{
	static const char *const names[] = {"Connection",     "Keep-Alive", "Transfer-Encoding",
	                                    "Content-Length", "Trailer",    "Upgrade"};
	for (const char *n : names)
		if (!strcasecmp(name.c_str(), n))
			return true;
	return false;
}

bool parse_status(const std::string &v, cgi_reply_head &out)
{
	if (v.size() < 3)
		return false;
	int code = 0;
	for (int i = 0; i < 3; i++) {
		if (v[i] < '0' || v[i] > '9')
			return false;
		code = code * 10 + (v[i] - '0');
	}
	if (code < 100 || code > 599 || (v.size() > 3 && v[3] != ' '))
		return false;
	out.status = code;
	size_t r = v.find_first_not_of(' ', 3);
	out.reason = r == std::string::npos ? http_reason(code) : v.substr(r);
	return true;
}

} // namespace

const char *http_reason(int status)
{
	for (const auto &r : reasons)
		if (r.status == status)
			return r.text;
	return status < 400 ? "OK" : "Error";
}

int cgi_parse_reply(const char *buf, size_t len, cgi_reply_head &out)
{
	if (!buf || !len)
		return 0;
	size_t limit = len < CGI_HEAD_MAX ? len : CGI_HEAD_MAX;
	const char *p = buf, *end = buf + limit;
	out = cgi_reply_head{};
	bool have_status = false;
	for (;;) {
		const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
		if (!nl)
			return len >= CGI_HEAD_MAX ? -1 : 0;
		const char *le = nl;
		if (le > p && le[-1] == '\r')
			le--;
		if (le == p)
			return int(nl + 1 - buf);
		if (memchr(p, '\r', size_t(le - p)) || memchr(p, '\0', size_t(le - p)))
			return -1;
		const char *colon = static_cast<const char *>(memchr(p, ':', size_t(le - p)));
		if (!colon || colon == p)
			return -1;
		for (const char *q = p; q < colon; q++)
			if (!http_token_char((unsigned char)*q))
				return -1;
		const char *v = colon + 1;
		while (v < le && (*v == ' ' || *v == '\t'))
			v++;
		const char *ve = le;
		while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t'))
			ve--;
		for (const char *q = v; q < ve; q++)
			if ((unsigned char)*q < 0x20 && *q != '\t')
				return -1;
		std::string name(p, size_t(colon - p)), value(v, size_t(ve - v));
		if (!strcasecmp(name.c_str(), "Status")) {
			if (have_status || !parse_status(value, out))
				return -1;
			have_status = true;
		} else if (!hop_by_hop(name)) {
			out.headers.push_back({std::move(name), std::move(value)});
		}
		p = nl + 1;
	}
}
