#include "wire.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

bool dhcpv6_next_option(const uint8_t *&p, const uint8_t *end, dhcpv6_option *o)
{
	if (end - p < 4)
		return false;
	uint16_t len = get16(p + 2);
	if (end - p - 4 < len)
		return false;
	o->code = get16(p);
	o->len = len;
	o->data = p + 4;
	p += 4 + len;
	return true;
}

int dn_expand_safe(const uint8_t *msg, const uint8_t *end, const uint8_t *name, char *out,
                   size_t size)
{
	size_t o = 0;
	const uint8_t *p = name;
	int consumed = -1;
	int jumps = 0;
	if (!size)
		return -1;
	for (;;) {
		if (p >= end)
			return -1;
		uint8_t l = *p;
		if ((l & 0xc0) == 0xc0) {
			// compression pointers are not used in DHCPv6 but cost nothing to follow
			// safely
			if (p + 1 >= end || ++jumps > 16)
				return -1;
			if (consumed < 0)
				consumed = static_cast<int>(p + 2 - name);
			size_t target = static_cast<size_t>((l & 0x3f) << 8 | p[1]);
			if (msg + target >= end)
				return -1;
			p = msg + target;
			continue;
		}
		if (l & 0xc0)
			return -1;
		++p;
		if (!l)
			break;
		if (end - p < l)
			return -1;
		if (o && o + 1 < size)
			out[o++] = '.';
		else if (o)
			return -1;
		for (uint8_t i = 0; i < l; ++i) {
			uint8_t c = p[i];
			bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
			             (c >= '0' && c <= '9') || c == '-' || c == '_';
			if (plain) {
				if (o + 1 >= size)
					return -1;
				out[o++] = static_cast<char>(c);
			} else {
				if (o + 4 >= size)
					return -1;
				snprintf(out + o, 5, "\\%03u", c);
				o += 4;
			}
		}
		p += l;
	}
	out[o] = 0;
	if (consumed < 0)
		consumed = static_cast<int>(p - name);
	return consumed;
}

int dn_compress_plain(const char *text, uint8_t *out, size_t size)
{
	size_t o = 0;
	const char *p = text;
	while (*p) {
		const char *dot = strchr(p, '.');
		size_t l = dot ? static_cast<size_t>(dot - p) : strlen(p);
		if (!l || l > 63 || o + 1 + l >= size)
			return -1;
		out[o++] = static_cast<uint8_t>(l);
		memcpy(out + o, p, l);
		o += l;
		p += l;
		if (*p == '.')
			++p;
	}
	if (o + 1 > size)
		return -1;
	out[o++] = 0;
	return static_cast<int>(o);
}

ssize_t wire_recv(int fd, void *buf, size_t size, sockaddr_in6 *from, int level, int type,
                  void *data, size_t len, bool *found)
{
	// room for one item of either kind the callers ask for
	alignas(cmsghdr) uint8_t cbuf[CMSG_SPACE(sizeof(in6_pktinfo))];
	*from = {};
	iovec iov = {buf, size};
	msghdr mh = {};
	mh.msg_name = from;
	mh.msg_namelen = sizeof(*from);
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	mh.msg_control = cbuf;
	mh.msg_controllen = sizeof(cbuf);
	ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
	*found = false;
	if (n < 0)
		return -1;
	for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
		if (c->cmsg_level == level && c->cmsg_type == type &&
		    c->cmsg_len >= CMSG_LEN(len)) {
			memcpy(data, CMSG_DATA(c), len);
			*found = true;
			break;
		}
	return n;
}
