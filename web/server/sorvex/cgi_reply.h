// The head a CGI script writes before its body: an optional Status line
// and further header lines, ended by an empty line. Pure code: no I/O.
#pragma once

#include "http_request.h"

#include <string>
#include <vector>

constexpr size_t CGI_HEAD_MAX = 16384;

struct cgi_reply_head {
	int status = 200;
	std::string reason = "OK";
	std::vector<http_header> headers; // to pass on, without Status
};

// Returns the length of the head when complete and valid, 0 when more
// output is needed, -1 when the head is malformed or too long: a name that
// is no token, a value holding CR, LF or NUL, a bad Status line.
int cgi_parse_reply(const char *buf, size_t len, cgi_reply_head &out);
const char *http_reason(int status);
