// DHCPv6 load generator: clients with distinct DUIDs ask for an address with
// a rapid-commit SOLICIT, a fixed number of them outstanding; a server that
// advertises instead gets the REQUEST. Prints "<bound> <failed> <seconds>".
// leases_load <interface> <first client> <count> [outstanding]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
double now_s()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct client {
	uint32_t id;
	int tries;
	double sent;
	bool done;
};

void put16(std::vector<uint8_t> &b, uint16_t v)
{
	b.push_back(uint8_t(v >> 8));
	b.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
	put16(b, uint16_t(v >> 16));
	put16(b, uint16_t(v));
}

std::vector<uint8_t> message(uint8_t type, uint32_t id, const uint8_t *serverid, size_t sidlen)
{
	std::vector<uint8_t> m = {type, uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
	put16(m, 1); // client id: DUID-LL of a made-up MAC from the client's number
	put16(m, 10);
	put32(m, 0x00030001);
	put16(m, 0x0200);
	put32(m, id);
	put16(m, 8); // elapsed time
	put16(m, 2);
	put16(m, 0);
	if (serverid) {
		put16(m, 2);
		put16(m, uint16_t(sidlen));
		m.insert(m.end(), serverid, serverid + sidlen);
	} else {
		put16(m, 14); // rapid commit
		put16(m, 0);
	}
	put16(m, 3); // IA_NA
	put16(m, 12);
	put32(m, 1);
	put32(m, 0);
	put32(m, 0);
	return m;
}

// Whether a REPLY's IA_NA holds an address.
bool has_address(const uint8_t *p, size_t len)
{
	for (size_t o = 4; o + 4 <= len;) {
		uint16_t code = uint16_t(p[o] << 8 | p[o + 1]);
		uint16_t l = uint16_t(p[o + 2] << 8 | p[o + 3]);
		if (o + 4 + l > len)
			return false;
		if (code == 3 && l >= 12)
			for (size_t s = o + 16; s + 4 <= o + 4 + l;) {
				uint16_t sc = uint16_t(p[s] << 8 | p[s + 1]);
				uint16_t sl = uint16_t(p[s + 2] << 8 | p[s + 3]);
				if (sc == 5 && sl >= 24)
					return true;
				s += 4 + sl;
			}
		o += 4 + l;
	}
	return false;
}

const uint8_t *find_option(const uint8_t *p, size_t len, uint16_t want, size_t *olen)
{
	for (size_t o = 4; o + 4 <= len;) {
		uint16_t code = uint16_t(p[o] << 8 | p[o + 1]);
		uint16_t l = uint16_t(p[o + 2] << 8 | p[o + 3]);
		if (o + 4 + l > len)
			return nullptr;
		if (code == want) {
			*olen = l;
			return p + o + 4;
		}
		o += 4 + l;
	}
	return nullptr;
}
} // namespace

int main(int argc, char **argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: %s <interface> <first client> <count> [outstanding]\n",
		        argv[0]);
		return 2;
	}
	const char *ifname = argv[1];
	uint32_t first = uint32_t(strtoul(argv[2], nullptr, 0));
	size_t count = strtoul(argv[3], nullptr, 0);
	size_t window = argc > 4 ? strtoul(argv[4], nullptr, 0) : 32;
	int fd = socket(AF_INET6, SOCK_DGRAM, 0);
	int one = 1;
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ifname, socklen_t(strlen(ifname)));
	int rcvbuf = 1 << 20;
	setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
	sockaddr_in6 me = {};
	me.sin6_family = AF_INET6;
	me.sin6_port = htons(546);
	if (bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof(me)) < 0) {
		perror("bind");
		return 1;
	}
	sockaddr_in6 to = {};
	to.sin6_family = AF_INET6;
	to.sin6_port = htons(547);
	inet_pton(AF_INET6, "ff02::1:2", &to.sin6_addr);
	to.sin6_scope_id = if_nametoindex(ifname);

	std::vector<client> clients(count);
	for (size_t i = 0; i < count; i++)
		clients[i] = {first + uint32_t(i), 0, 0, false};
	auto send = [&](client &c, const uint8_t *sid, size_t sidlen) {
		// The transaction id names the client.
		std::vector<uint8_t> m = message(sid ? 3 : 1, c.id & 0xffffff, sid, sidlen);
		sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
		c.sent = now_s();
		c.tries++;
	};
	size_t next = 0, open = 0, bound = 0, failed = 0;
	double start = now_s();
	uint8_t buf[2048];
	while (bound + failed < count) {
		while (open < window && next < count) {
			send(clients[next++], nullptr, 0);
			open++;
		}
		pollfd p = {fd, POLLIN, 0};
		int r = poll(&p, 1, 100);
		if (r > 0) {
			ssize_t n;
			while ((n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) >= 4) {
				uint32_t tid = uint32_t(buf[1] << 16 | buf[2] << 8 | buf[3]);
				uint32_t idx = (tid - (first & 0xffffff)) & 0xffffff;
				if (idx >= count || clients[idx].done)
					continue;
				client &c = clients[idx];
				if (buf[0] == 2) { // ADVERTISE: ask for it
					size_t sl;
					const uint8_t *sid = find_option(buf, size_t(n), 2, &sl);
					if (sid)
						send(c, sid, sl);
					continue;
				}
				if (buf[0] != 7)
					continue;
				c.done = true;
				open--;
				if (has_address(buf, size_t(n)))
					bound++;
				else
					failed++;
			}
		}
		double t = now_s();
		for (size_t i = 0; i < next; i++) {
			client &c = clients[i];
			if (c.done || t - c.sent < 1.0)
				continue;
			if (c.tries >= 4) {
				c.done = true;
				open--;
				failed++;
			} else {
				send(c, nullptr, 0);
			}
		}
	}
	printf("%zu %zu %.6f\n", bound, failed, now_s() - start);
	return 0;
}
