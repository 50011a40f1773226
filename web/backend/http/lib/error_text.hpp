// The error event text shared by both parsers.
#pragma once

#include "buffer.hpp"
#include "yuvohttp.h"

#include <cstdio>

namespace lh
{

// Delivers "At <state>, byte offset <n>, <message>" as the error event;
// fmt may hold one %s for the offending byte (c < 0: end of input) and
// one %c for an expected character.
inline int deliver_error(lh_callback cb, void *priv, int event, const char *state,
                         unsigned long offset, const char *fmt, int c, char expected)
{
	char byte[8], msg[160], text[256];
	byte_text(byte, c);
	const char *s = strstr(fmt, "%s"), *e = strstr(fmt, "%c");
	if (e && s)
		snprintf(msg, sizeof msg, fmt, expected, byte);
	else if (s)
		snprintf(msg, sizeof msg, fmt, byte);
	else
		snprintf(msg, sizeof msg, "%s", fmt);
	int n = snprintf(text, sizeof text, "At %s, byte offset %lu, %s", state, offset, msg);
	if (cb)
		cb(priv, event, text, size_t(n));
	return 0;
}

} // namespace lh
