// Text escapers: HTML-safe text, markup removal and UTF-8 repair.
#include "template.hpp"

#include <cstdio>

namespace tpl
{

size_t utf8_valid(const unsigned char *s, size_t len)
{
	unsigned char c = s[0];
	if (c < 0x80)
		return 1;
	size_t need;
	unsigned char lo = 0x80, hi = 0xBF;
	if (c >= 0xC2 && c <= 0xDF) {
		need = 2;
	} else if (c >= 0xE0 && c <= 0xEF) {
		need = 3;
		if (c == 0xE0)
			lo = 0xA0; // overlong
		else if (c == 0xED)
			hi = 0x9F; // surrogates
	} else if (c >= 0xF0 && c <= 0xF4) {
		need = 4;
		if (c == 0xF0)
			lo = 0x90;
		else if (c == 0xF4)
			hi = 0x8F; // above U+10FFFF
	} else {
		return 0;
	}
	if (len < need || s[1] < lo || s[1] > hi)
		return 0;
	for (size_t i = 2; i < need; i++)
		if ((s[i] & 0xC0) != 0x80)
			return 0;
	// U+FFFE and U+FFFF are no characters.
	if (need == 3 && c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
		return 0;
	return need;
}

// Bytes an invalid sequence at s covers: its lead byte and the
// continuation bytes that followed it before it broke off.
static size_t invalid_span(const unsigned char *s, size_t len)
{
	size_t i = 1;
	size_t max = s[0] >= 0xFC ? 6 : s[0] >= 0xF8 ? 5 : s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : 2;
	if (s[0] >= 0xC0)
		while (i < len && i < max && (s[i] & 0xC0) == 0x80)
			i++;
	return i;
}

static bool escaped(luaL_Buffer *b, unsigned char c)
{
	switch (c) {
	case '"':
	case '&':
	case '\'':
	case '<':
	case '>': {
		char ref[8];
		int n = snprintf(ref, sizeof ref, "&#%i;", int(c));
		luaL_addlstring(b, ref, size_t(n));
		return true;
	}
	default:
		return false;
	}
}

void pcdata(luaL_Buffer *b, const char *str, size_t len)
{
	auto s = reinterpret_cast<const unsigned char *>(str);
	for (size_t i = 0; i < len;) {
		unsigned char c = s[i];
		if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
			i++;
			continue;
		}
		if (escaped(b, c)) {
			i++;
			continue;
		}
		size_t n = utf8_valid(s + i, len - i);
		if (n == 0) {
			luaL_addchar(b, '?');
			i += invalid_span(s + i, len - i);
			continue;
		}
		luaL_addlstring(b, str + i, n);
		i += n;
	}
}

void utf8_repair(luaL_Buffer *b, const char *str, size_t len)
{
	auto s = reinterpret_cast<const unsigned char *>(str);
	for (size_t i = 0; i < len;) {
		size_t n = s[i] ? utf8_valid(s + i, len - i) : 0;
		if (n == 0) {
			luaL_addchar(b, '?');
			i += s[i] ? invalid_span(s + i, len - i) : 1;
			continue;
		}
		luaL_addlstring(b, str + i, n);
		i += n;
	}
}

static bool is_space(unsigned char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static bool is_alpha(unsigned char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void striptags(luaL_Buffer *b, const char *str, size_t len)
{
	auto s = reinterpret_cast<const unsigned char *>(str);
	// Whether the output is empty or ends in white space: either way no
	// further space is added.
	bool at_space = true;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = s[i];
		if (c == '<') {
			if (i + 1 < len && (s[i + 1] == '/' || is_alpha(s[i + 1]))) {
				size_t j = i + 2;
				while (j < len && s[j] != '>')
					j++;
				if (j < len) {
					if (!at_space) {
						luaL_addchar(b, ' ');
						at_space = true;
					}
					i = j;
				}
			}
			// A "<" that opens no complete tag is dropped.
			continue;
		}
		if (is_space(c)) {
			if (!at_space) {
				luaL_addchar(b, ' ');
				at_space = true;
			}
			continue;
		}
		at_space = false;
		if (!escaped(b, c))
			luaL_addchar(b, char(c));
	}
}

} // namespace tpl
