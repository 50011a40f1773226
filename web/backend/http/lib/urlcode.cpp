// Percent-encoding and -decoding.
#include "buffer.hpp"
#include "yuvohttp.h"

#include <cstdint>
#include <libsarn/hex.h>

namespace
{

bool unreserved(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
	       strchr("-_.!~*'()", c);
}

bool reserved(unsigned char c)
{
	return strchr("#$&+,/:;=?@", c);
}

char *finish(char *out, size_t n, size_t *outlen)
{
	out[n] = '\0';
	if (outlen)
		*outlen = n;
	return out;
}

} // namespace

extern "C" YUVOHTTP_API char *lh_urlencode(const char *s, size_t len, size_t *outlen, int flags)
{
	if (!s)
		return nullptr;
	if (len == 0)
		len = strlen(s);
	if (len > (SIZE_MAX - 1) / 3)
		return nullptr;
	char *out = static_cast<char *>(malloc(len * 3 + 1));
	if (!out)
		return nullptr;
	static const char hex[] = "0123456789ABCDEF";
	size_t n = 0;
	bool changed = false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		// strchr would match the terminating NUL; it is encoded too.
		if (c != '\0' && (unreserved(c) || (reserved(c) && !(flags & LH_ENCODE_FULL)))) {
			out[n++] = char(c);
		} else if (c == ' ' && (flags & LH_ENCODE_SPACE_PLUS)) {
			out[n++] = '+';
			changed = true;
		} else {
			out[n++] = '%';
			out[n++] = hex[c >> 4];
			out[n++] = hex[c & 15];
			changed = true;
		}
	}
	if (!changed && (flags & LH_ENCODE_IF_NEEDED)) {
		free(out);
		return nullptr;
	}
	return finish(out, n, outlen);
}

extern "C" YUVOHTTP_API char *lh_urldecode(const char *s, size_t len, size_t *outlen, int flags)
{
	if (!s)
		return nullptr;
	if (len == 0)
		len = strlen(s);
	char *out = static_cast<char *>(malloc(len + 1));
	if (!out)
		return nullptr;
	size_t n = 0;
	bool changed = false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		if (c == '%') {
			int hi = i + 2 < len ? hex_digit_value(static_cast<unsigned char>(s[i + 1]))
			                     : -1;
			int lo = i + 2 < len ? hex_digit_value(static_cast<unsigned char>(s[i + 2]))
			                     : -1;
			if (hi >= 0 && lo >= 0) {
				out[n++] = char(hi * 16 + lo);
				i += 2;
				changed = true;
				continue;
			}
			if (flags & LH_DECODE_STRICT) {
				free(out);
				return nullptr;
			}
			out[n++] = '%';
		} else if (c == '+' && (flags & LH_DECODE_PLUS)) {
			out[n++] = ' ';
			changed = true;
		} else {
			out[n++] = char(c);
		}
	}
	if (!changed && (flags & LH_DECODE_IF_NEEDED)) {
		free(out);
		return nullptr;
	}
	return finish(out, n, outlen);
}
