// Masks, comparison and arithmetic on address objects.
#include "cidr.hpp"

#include <cstring>

namespace ip
{
namespace
{

uint32_t get32(const uint8_t *a)
{
	return static_cast<uint32_t>(a[0]) << 24 | static_cast<uint32_t>(a[1]) << 16 |
	       static_cast<uint32_t>(a[2]) << 8 | a[3];
}

void put32(uint8_t *a, uint32_t v)
{
	a[0] = static_cast<uint8_t>(v >> 24);
	a[1] = static_cast<uint8_t>(v >> 16);
	a[2] = static_cast<uint8_t>(v >> 8);
	a[3] = static_cast<uint8_t>(v);
}

// Byte-wise from the last byte; returns the final carry or borrow.
bool add_bytes(uint8_t *a, const uint8_t *b, int len, bool subtract)
{
	int carry = 0;
	for (int i = len - 1; i >= 0; i--) {
		int v = subtract ? a[i] - b[i] - carry : a[i] + b[i] + carry;
		carry = subtract ? (v < 0) : (v > 0xff);
		a[i] = static_cast<uint8_t>(v & 0xff);
	}
	return carry != 0;
}

bool arith(cidr &a, const cidr &b, bool subtract)
{
	if (a.family != b.family)
		return false;
	int len = family_len(a.family);
	bool overflow;
	if (a.family == family_ipv4) {
		uint32_t x = get32(a.address), y = get32(b.address);
		overflow = subtract ? y > x : x > UINT32_MAX - y;
		put32(a.address, subtract ? x - y : x + y);
	} else {
		overflow = add_bytes(a.address, b.address, len, subtract);
	}
	if (overflow)
		memset(a.address, subtract ? 0x00 : 0xff, static_cast<size_t>(len));
	return !overflow;
}

void increment(cidr &c, bool down)
{
	uint8_t one[16] = {};
	int len = family_len(c.family);
	one[len - 1] = 1;
	add_bytes(c.address, one, len, down);
}

} // namespace

void apply_mask(cidr &c, int bits, bool host)
{
	int max = family_max(c.family);
	int len = family_len(c.family);
	if (bits <= 0) {
		memset(c.address, host ? 0xff : 0x00, static_cast<size_t>(len));
		return;
	}
	if (bits > max)
		return;
	for (int i = 0; i < len; i++) {
		int keep = bits - i * 8; // prefix bits in this byte
		if (keep >= 8)
			continue;
		uint8_t m = keep <= 0 ? 0 : static_cast<uint8_t>(0xff << (8 - keep));
		c.address[i] =
		        host ? (c.address[i] | static_cast<uint8_t>(~m)) : (c.address[i] & m);
	}
}

int compare(const cidr &a, const cidr &b)
{
	if (a.family != b.family)
		return a.family < b.family ? -1 : 1;
	return memcmp(a.address, b.address, static_cast<size_t>(family_len(a.family)));
}

bool add(cidr &a, const cidr &b)
{
	return arith(a, b, false);
}

bool sub(cidr &a, const cidr &b)
{
	return arith(a, b, true);
}

bool same_prefix(const uint8_t *a, const uint8_t *b, int bits)
{
	int whole = bits / 8;
	if (memcmp(a, b, static_cast<size_t>(whole)) != 0)
		return false;
	int rest = bits % 8;
	if (!rest)
		return true;
	uint8_t m = static_cast<uint8_t>(0xff << (8 - rest));
	return (a[whole] & m) == (b[whole] & m);
}

cidr min_host(const cidr &c)
{
	cidr r = c;
	int max = family_max(c.family);
	apply_mask(r, r.bits, false);
	if (r.bits < max)
		increment(r, false);
	r.bits = static_cast<int16_t>(max);
	return r;
}

cidr max_host(const cidr &c)
{
	cidr r = c;
	int max = family_max(c.family);
	apply_mask(r, r.bits, true);
	// Only IPv4 steps back from the broadcast address.
	if (r.family == family_ipv4 && r.bits < max)
		increment(r, true);
	r.bits = static_cast<int16_t>(max);
	return r;
}

} // namespace ip
