// Request heads and CGI reply heads from arbitrary bytes.
#include "http_request.h"
#include "cgi_reply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *buf = reinterpret_cast<const char *>(data);
	http_request r;
	int status = 0;
	int n = http_parse_head(buf, size, r, &status);
	if (n > 0) {
		if (size_t(n) > size || r.path.empty() || r.path[0] != '/' ||
		    r.path.find("/../") != std::string::npos || r.content_length < 0)
			abort();
		for (unsigned char c : r.path)
			if (c < 0x20)
				abort();
	} else if (n < 0 && (status < 400 || status > 505)) {
		abort();
	}
	cgi_reply_head h;
	int m = cgi_parse_reply(buf, size, h);
	if (m > 0) {
		if (size_t(m) > size || h.status < 100 || h.status > 599)
			abort();
		for (const auto &f : h.headers)
			for (char c : f.value)
				if (c == '\r' || c == '\n' || c == '\0')
					abort();
	}
	return 0;
}
