// The request head of HTTP/1.x: request line and header fields, parsed in
// one piece once the empty line has arrived. Pure code: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits of what a client may send before its body.
constexpr size_t HTTP_HEAD_MAX = 16384;
constexpr size_t HTTP_HEADERS_MAX = 64;

struct http_header {
	std::string name; // as sent
	std::string value;
};

struct http_request {
	std::string method;
	std::string target; // as sent: path and query
	std::string path;   // decoded and normalised, starts with '/'
	std::string query;  // as sent, without '?'
	int minor = 1;      // HTTP/1.<minor>
	std::vector<http_header> headers;
	int64_t content_length = 0; // 0 when absent
	bool keep_alive = true;
	bool expect_continue = false;

	// The first field of that name (case-insensitive), or nullptr.
	const std::string *header(const char *name) const;
};

// Parses the head at the start of `buf`. Returns the length of the head
// (request line to the empty line, inclusive) when it is complete and
// valid, 0 when more data is needed, and -1 with `*status` set to the
// reply status (400, 411, 413, 414, 417, 431, 501, 505) when it must be refused.
int http_parse_head(const char *buf, size_t len, http_request &req, int *status);

// Decodes %XX escapes of a path; false for a malformed escape or a NUL.
bool http_url_decode(const std::string &in, std::string &out, bool plus_is_space);
// Resolves "." and ".." segments and repeated slashes; false when the path
// would leave the root.
bool http_normalise_path(const std::string &in, std::string &out);
bool http_token_char(unsigned char c);
