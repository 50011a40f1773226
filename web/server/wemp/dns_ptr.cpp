// Reverse lookup messages: the query for one address and the host name in
// a reply. Replies come from the network, so every length and pointer is
// checked and a name is followed through at most a few compression jumps.
#include "dns_ptr.h"

#include <arpa/inet.h>
#include <cstdio>

namespace
{

const uint16_t type_ptr = 12, class_in = 1;

uint16_t be16(const uint8_t *p)
{
	return (uint16_t)(p[0] << 8 | p[1]);
}

// A name at `off` as dotted text without the final dot; `end` becomes the
// offset behind the name where it started.
bool read_name(const uint8_t *msg, size_t len, size_t off, std::string &out, size_t &end)
{
	out.clear();
	bool jumped = false;
	int jumps = 0;
	for (;;) {
		if (off >= len)
			return false;
		uint8_t l = msg[off];
		if (l == 0) {
			if (!jumped)
				end = off + 1;
			return true;
		}
		if ((l & 0xc0) == 0xc0) {
			if (off + 1 >= len || ++jumps > 16)
				return false;
			if (!jumped)
				end = off + 2;
			jumped = true;
			off = (size_t)(l & 0x3f) << 8 | msg[off + 1];
			continue;
		}
		if (l & 0xc0 || off + 1 + l > len)
			return false;
		if (!out.empty())
			out += '.';
		out.append((const char *)msg + off + 1, l);
		if (out.size() > 253)
			return false;
		off += 1 + l;
	}
}

bool same_name(const std::string &a, const std::string &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z')
			x = (char)(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z')
			y = (char)(y - 'A' + 'a');
		if (x != y)
			return false;
	}
	return true;
}

} // namespace

bool dns_ptr_name(const std::string &addr, std::string &name)
{
	in_addr a4;
	in6_addr a6;
	char buf[80];
	if (inet_pton(AF_INET, addr.c_str(), &a4) == 1) {
		const uint8_t *b = (const uint8_t *)&a4;
		snprintf(buf, sizeof(buf), "%u.%u.%u.%u.in-addr.arpa", b[3], b[2], b[1], b[0]);
		name = buf;
		return true;
	}
	if (inet_pton(AF_INET6, addr.c_str(), &a6) == 1) {
		static const char hex[] = "0123456789abcdef";
		name.clear();
		for (int i = 15; i >= 0; i--) {
			name += hex[a6.s6_addr[i] & 15];
			name += '.';
			name += hex[a6.s6_addr[i] >> 4];
			name += '.';
		}
		name += "ip6.arpa";
		return true;
	}
	return false;
}

std::vector<uint8_t> dns_ptr_query(uint16_t id, const std::string &name)
{
	std::vector<uint8_t> q = {
	        (uint8_t)(id >> 8), (uint8_t)id, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
	size_t start = 0;
	while (start < name.size()) {
		size_t dot = name.find('.', start);
		if (dot == std::string::npos)
			dot = name.size();
		q.push_back((uint8_t)(dot - start));
		q.insert(q.end(), name.begin() + (long)start, name.begin() + (long)dot);
		start = dot + 1;
	}
	q.push_back(0);
	q.insert(q.end(), {0, type_ptr, 0, class_in});
	return q;
}

bool dns_ptr_parse(const uint8_t *msg, size_t len, dns_ptr_reply &r)
{
	if (len < 12)
		return false;
	r.id = be16(msg);
	uint16_t flags = be16(msg + 2);
	if (!(flags & 0x8000) || (flags & 0x000f) != 0)
		return false;
	if (be16(msg + 4) != 1)
		return false;
	unsigned ancount = be16(msg + 6);
	size_t off;
	if (!read_name(msg, len, 12, r.question, off) || off + 4 > len)
		return false;
	if (be16(msg + off) != type_ptr || be16(msg + off + 2) != class_in)
		return false;
	off += 4;
	for (unsigned i = 0; i < ancount; i++) {
		std::string owner;
		size_t next;
		if (!read_name(msg, len, off, owner, next) || next + 10 > len)
			return false;
		uint16_t type = be16(msg + next), cls = be16(msg + next + 2);
		uint16_t rdlen = be16(msg + next + 8);
		size_t rdata = next + 10;
		if (rdata + rdlen > len)
			return false;
		if (type == type_ptr && cls == class_in && same_name(owner, r.question)) {
			size_t dummy;
			if (!read_name(msg, rdata + rdlen, rdata, r.host, dummy) || r.host.empty())
				return false;
			return true;
		}
		off = rdata + rdlen;
	}
	return false;
}
