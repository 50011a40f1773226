// Address objects of yuvo.ip: IPv4, IPv6 and MAC addresses with a prefix
// length, and the arithmetic on them. Everything here is plain C++ that
// never calls Lua.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ip
{

inline constexpr uint16_t family_ipv4 = 2;
inline constexpr uint16_t family_ipv6 = 10;
inline constexpr uint16_t family_mac = 17;

struct cidr {
	uint8_t address[16]; // network byte order; unused bytes zero
	uint32_t scope;      // interface index of an IPv6 link-local scope
	uint16_t family;
	int16_t bits;
};

// Full prefix length and address length of a family; 0 for others.
int family_max(uint16_t family);
int family_len(uint16_t family);

// Address text "addr[%scope][/netmask]"; want is a family or 0 for any.
bool parse_text(const char *text, size_t len, uint16_t want, cidr &out);
// A netmask of the family: an address whose leading ones count, or a
// decimal prefix length of at most the full length.
bool parse_netmask(const char *text, uint16_t family, int &bits);
// Six hexadecimal fields separated by ":" or "-" throughout.
bool parse_mac(const char *text, uint8_t mac[6]);
// A number as an address: IPv4 n, else n in the last four bytes.
bool from_number(double n, uint16_t family, cidr &out);

// Canonical text; buf holds at least text_size bytes.
inline constexpr size_t text_size = 96;
void format(const cidr &c, char *buf);

// Clears (or with host set, sets) the bits beyond bits.
void apply_mask(cidr &c, int bits, bool host);
// Orders by family, then by address as an unsigned big-endian number.
int compare(const cidr &a, const cidr &b);
// a += b or a -= b; false on overflow (saturated) or a family mismatch.
bool add(cidr &a, const cidr &b);
bool sub(cidr &a, const cidr &b);
// Whether the first bits bits of two addresses agree.
bool same_prefix(const uint8_t *a, const uint8_t *b, int bits);

cidr min_host(const cidr &c);
cidr max_host(const cidr &c);

} // namespace ip
