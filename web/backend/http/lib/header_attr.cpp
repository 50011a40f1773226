// Header attribute lists: a main value, then "; name=value" items, the
// value a token or a quoted string. The parse is strict: a character out
// of place anywhere before the wanted item spoils the whole result.
#include "buffer.hpp"
#include "yuvohttp.h"

#include <strings.h>

namespace
{

bool token_char(unsigned char c)
{
	return c >= 33 && c <= 126 && !strchr("\"()<>@,;:\\/[]?=", c);
}

bool blank(char c)
{
	return c == ' ' || c == '\t';
}

char *decoded(const char *s, size_t n, size_t *outlen)
{
	if (n == 0) {
		char *e = static_cast<char *>(malloc(1));
		if (e)
			*e = '\0';
		if (outlen)
			*outlen = 0;
		return e;
	}
	return lh_urldecode(s, n, outlen, 0);
}

} // namespace

extern "C" YUVOHTTP_API char *lh_header_attribute(const char *s, size_t len, const char *name,
                                                  size_t *outlen)
{
	if (!s)
		return nullptr;
	size_t i = 0;
	while (i < len && blank(s[i]))
		i++;
	size_t start = i;
	int slashes = 0;
	while (i < len && (token_char(static_cast<unsigned char>(s[i])) || s[i] == '/')) {
		if (s[i] == '/' && ++slashes > 1)
			return nullptr;
		i++;
	}
	size_t end = i;
	while (i < len && blank(s[i]))
		i++;
	if (i < len && s[i] != ';' && s[i] != '\r')
		return nullptr;
	if (!name)
		return end > start ? decoded(s + start, end - start, outlen) : nullptr;
	size_t want = strlen(name);
	while (i < len) {
		i++; // the ";" or carriage return
		while (i < len && blank(s[i]))
			i++;
		if (i == len)
			break;
		size_t ns = i;
		while (i < len && token_char(static_cast<unsigned char>(s[i])))
			i++;
		size_t nlen = i - ns;
		if (nlen == 0 || i == len || s[i] != '=')
			return nullptr;
		i++;
		bool match = nlen == want && !strncasecmp(s + ns, name, want);
		if (i < len && s[i] == '"') {
			i++;
			lh::buffer v{};
			bool closed = false;
			for (; i < len; i++) {
				if (s[i] == '\\' && i + 1 < len && s[i + 1] == '"') {
					if (match && !lh::buf_add(v, "\"", 1))
						return lh::buf_free(v), nullptr;
					i++;
				} else if (s[i] == '"') {
					closed = true;
					i++;
					break;
				} else if (match && !lh::buf_add(v, s + i, 1)) {
					return lh::buf_free(v), nullptr;
				}
			}
			if (!closed)
				return lh::buf_free(v), nullptr;
			while (i < len && blank(s[i]))
				i++;
			if (i < len && s[i] != ';' && s[i] != '\r')
				return lh::buf_free(v), nullptr;
			if (match) {
				char *r = decoded(v.data ? v.data : "", v.len, outlen);
				lh::buf_free(v);
				return r;
			}
			continue;
		}
		size_t vs = i;
		while (i < len && token_char(static_cast<unsigned char>(s[i])))
			i++;
		if (i < len && s[i] != ';' && s[i] != '\r')
			return nullptr;
		if (match)
			return decoded(s + vs, i - vs, outlen);
	}
	return nullptr;
}
