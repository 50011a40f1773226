// Address text: parsing and the canonical form.
#include "cidr.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ip
{
namespace
{

constexpr size_t text_limit = 93;

int leading_ones(const uint8_t *a, int len)
{
	int n = 0;
	for (int i = 0; i < len; i++) {
		for (int b = 7; b >= 0; b--) {
			if (!(a[i] & (1 << b)))
				return n;
			n++;
		}
	}
	return n;
}

bool is_link_local6(const uint8_t *a)
{
	return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

} // namespace

int family_max(uint16_t family)
{
	switch (family) {
	case family_ipv4:
		return 32;
	case family_ipv6:
		return 128;
	case family_mac:
		return 48;
	default:
		return 0;
	}
}

int family_len(uint16_t family)
{
	return family_max(family) / 8;
}

bool parse_mac(const char *text, uint8_t mac[6])
{
	char sep = 0;
	const char *p = text;
	for (int i = 0; i < 6; i++) {
		char *end;
		errno = 0;
		unsigned long v = strtoul(p, &end, 16);
		if (v > 0xff || errno == ERANGE)
			return false;
		mac[i] = static_cast<uint8_t>(v);
		if (i == 5)
			return *end == '\0';
		if (!sep && (*end == ':' || *end == '-'))
			sep = *end;
		if (!sep || *end != sep)
			return false;
		p = end + 1;
	}
	return false;
}

bool parse_netmask(const char *text, uint16_t family, int &bits)
{
	uint8_t a[16] = {};
	int max = family_max(family);
	bool parsed = false;
	if (family == family_ipv4 || family == family_ipv6)
		parsed = inet_pton(family, text, a) == 1;
	else if (family == family_mac)
		parsed = parse_mac(text, a);
	else
		return false;
	if (parsed) {
		bits = leading_ones(a, family_len(family));
		return true;
	}
	// A decimal length. A sign or a length above the full one is refused
	// before the value is narrowed, so "-1" or "65568" cannot wrap into
	// range.
	const char *p = text;
	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	if (!isdigit(static_cast<unsigned char>(*p)))
		return false;
	char *end;
	errno = 0;
	unsigned long v = strtoul(p, &end, 10);
	if (*end != '\0' || errno == ERANGE || v > static_cast<unsigned long>(max))
		return false;
	bits = static_cast<int16_t>(v);
	return true;
}

bool parse_text(const char *text, size_t len, uint16_t want, cidr &out)
{
	char buf[text_limit + 1];
	if (len > text_limit)
		len = text_limit;
	memcpy(buf, text, len);
	buf[len] = '\0';
	char *mask = strchr(buf, '/');
	if (mask)
		*mask++ = '\0';
	char *scope = strchr(buf, '%');
	if (scope)
		*scope++ = '\0';

	cidr c{};
	if (inet_pton(AF_INET, buf, c.address) == 1) {
		c.family = family_ipv4;
	} else if (inet_pton(AF_INET6, buf, c.address) == 1) {
		c.family = family_ipv6;
		if (scope) {
			if (!is_link_local6(c.address))
				return false;
			c.scope = if_nametoindex(scope);
			if (!c.scope)
				return false;
			scope = nullptr;
		}
	} else if (parse_mac(buf, c.address)) {
		c.family = family_mac;
	} else {
		return false;
	}
	if (scope || (want && c.family != want))
		return false;
	int bits = family_max(c.family);
	if (mask && !parse_netmask(mask, c.family, bits))
		return false;
	c.bits = static_cast<int16_t>(bits);
	out = c;
	return true;
}

bool from_number(double n, uint16_t family, cidr &out)
{
	// A 32-bit value, negative ones wrapping as an int32 would; NaN,
	// infinities and numbers beyond 32 bits are no address.
	if (!(n >= -2147483648.0 && n < 4294967296.0))
		return false;
	auto v = static_cast<uint32_t>(static_cast<int64_t>(n));
	cidr c{};
	c.family = family;
	int at;
	switch (family) {
	case family_ipv4:
		at = 0;
		break;
	case family_ipv6:
		at = 12;
		break;
	case family_mac:
		at = 2;
		break;
	default:
		return false;
	}
	c.address[at] = static_cast<uint8_t>(v >> 24);
	c.address[at + 1] = static_cast<uint8_t>(v >> 16);
	c.address[at + 2] = static_cast<uint8_t>(v >> 8);
	c.address[at + 3] = static_cast<uint8_t>(v);
	c.bits = static_cast<int16_t>(family_max(family));
	out = c;
	return true;
}

void format(const cidr &c, char *buf)
{
	int max = family_max(c.family);
	size_t n = 0;
	if (c.family == family_mac) {
		const uint8_t *a = c.address;
		n = static_cast<size_t>(snprintf(buf, text_size, "%02X:%02X:%02X:%02X:%02X:%02X",
		                                 a[0], a[1], a[2], a[3], a[4], a[5]));
	} else if (c.family == family_ipv4 || c.family == family_ipv6) {
		if (!inet_ntop(c.family, c.address, buf, text_size))
			buf[0] = '\0';
		n = strlen(buf);
		char name[IF_NAMESIZE];
		if (c.family == family_ipv6 && c.scope && if_indextoname(c.scope, name))
			n += static_cast<size_t>(snprintf(buf + n, text_size - n, "%%%s", name));
	} else {
		buf[0] = '\0';
		return;
	}
	if (c.bits < max)
		snprintf(buf + n, text_size - n, "/%d", c.bits);
}

} // namespace ip
