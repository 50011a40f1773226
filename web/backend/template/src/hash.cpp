// The key hash of translation catalogues and the canonical key text.
#include "template.hpp"

#include <cctype>
#include <cstdio>

namespace tpl
{

static uint32_t get16(const unsigned char *p)
{
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// The trailing bytes enter as signed chars: catalogues made elsewhere
// and the browser's table depend on that for keys with bytes >= 0x80.
static uint32_t tail_byte(unsigned char c)
{
	return uint32_t(int32_t(static_cast<signed char>(c)));
}

uint32_t sfh_hash(const char *data, size_t len)
{
	auto p = reinterpret_cast<const unsigned char *>(data);
	uint32_t hash = uint32_t(len);
	if (!data || len == 0)
		return 0;
	size_t rem = len & 3;
	for (size_t n = len >> 2; n > 0; n--, p += 4) {
		hash += get16(p);
		uint32_t tmp = (get16(p + 2) << 11) ^ hash;
		hash = (hash << 16) ^ tmp;
		hash += hash >> 11;
	}
	switch (rem) {
	case 3:
		hash += get16(p);
		hash ^= hash << 16;
		hash ^= tail_byte(p[2]) << 18;
		hash += hash >> 11;
		break;
	case 2:
		hash += get16(p);
		hash ^= hash << 11;
		hash += hash >> 17;
		break;
	case 1:
		hash += tail_byte(p[0]);
		hash ^= hash << 10;
		hash += hash >> 1;
		break;
	}
	hash ^= hash << 3;
	hash += hash >> 5;
	hash ^= hash << 4;
	hash += hash >> 17;
	hash ^= hash << 25;
	hash += hash >> 6;
	return hash;
}

// Appends the canonical form of s; false when the buffer is full.
static bool put_canonical(char *buf, size_t &pos, const char *s, size_t len)
{
	bool space = false, any = false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		if (isspace(c)) {
			space = any;
			continue;
		}
		if (pos + (space ? 2 : 1) > key_buffer_size)
			return false;
		if (space)
			buf[pos++] = ' ';
		buf[pos++] = char(c);
		space = false;
		any = true;
	}
	return true;
}

uint32_t message_key(const char *msg, size_t msglen, const char *ctx, size_t ctxlen, int plural)
{
	char buf[key_buffer_size];
	size_t pos = 0;
	if (ctx && ctxlen) {
		if (!put_canonical(buf, pos, ctx, ctxlen) || pos + 1 > key_buffer_size)
			return 0;
		buf[pos++] = '\1';
	}
	if (!put_canonical(buf, pos, msg, msglen))
		return 0;
	if (plural >= 0) {
		char num[16];
		int n = snprintf(num, sizeof num, "\2%d", plural);
		if (pos + size_t(n) > key_buffer_size)
			return 0;
		for (int i = 0; i < n; i++)
			buf[pos++] = num[i];
	}
	return sfh_hash(buf, pos);
}

} // namespace tpl
