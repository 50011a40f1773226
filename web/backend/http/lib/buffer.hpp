// Growable byte buffer on malloc, without exceptions: the parsers run
// under callbacks into Lua and must hold nothing with a destructor.
#pragma once

#include <cstdlib>
#include <cstring>

namespace lh
{

struct buffer {
	char *data;
	size_t len, cap;
};

inline bool buf_add(buffer &b, const char *s, size_t n)
{
	if (b.len + n + 1 > b.cap) {
		size_t cap = b.cap ? b.cap : 64;
		while (cap < b.len + n + 1)
			cap *= 2;
		char *d = static_cast<char *>(realloc(b.data, cap));
		if (!d)
			return false;
		b.data = d;
		b.cap = cap;
	}
	if (n)
		memcpy(b.data + b.len, s, n);
	b.len += n;
	b.data[b.len] = '\0';
	return true;
}

inline void buf_free(buffer &b)
{
	free(b.data);
	b = buffer{};
}

// The offending byte of an error message: itself when printable, \xNN
// otherwise, <EOF> at the end of input.
inline void byte_text(char out[8], int c)
{
	static const char hex[] = "0123456789ABCDEF";
	if (c < 0) {
		memcpy(out, "<EOF>", 6);
	} else if (c >= 0x20 && c < 0x7F) {
		out[0] = char(c);
		out[1] = '\0';
	} else {
		out[0] = '\\';
		out[1] = 'x';
		out[2] = hex[(c >> 4) & 15];
		out[3] = hex[c & 15];
		out[4] = '\0';
	}
}

} // namespace lh

#ifndef YUVOHTTP_API
#define YUVOHTTP_API
#endif
