// DHCPv6 messages and their options through the server (direct and
// relayed, multicast and unicast) and both relay paths, on interface
// records without sockets; replies and routes go nowhere.
#include "dhcpv6_fixture.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

static ssize_t drop_send(int, sockaddr_in6 *, iovec *, size_t, const interface *)
{
	return 0;
}

static int drop_route(const in6_addr *, int, int, const in6_addr *, uint32_t, bool)
{
	return 0;
}

static interface *make(const char *name, int ifindex, telsid_mode mode, bool master,
                       const char *addr, uint8_t plen)
{
	interface *i = dhcpv6_fixture_interface(name, ifindex, mode);
	i->master = master;
	i->addr6 = static_cast<telsid_ipaddr *>(calloc(1, sizeof(telsid_ipaddr)));
	inet_pton(AF_INET6, addr, &i->addr6[0].addr.in6);
	i->addr6[0].prefix = plen;
	i->addr6[0].preferred = TELSID_INFINITE;
	i->addr6[0].valid = TELSID_INFINITE;
	i->addr6_len = 1;
	avl_insert(&interfaces, &i->avl);
	return i;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static interface *server, *slave, *master;
	if (!server) {
		dhcpv6_fixture_init(drop_send, drop_route);
		server = make("lan", 1, MODE_SERVER, false, "2001:db8:0:10::1", 60);
		slave = make("guest", 2, MODE_RELAY, false, "2001:db8:5::1", 64);
		master = make("wan", 3, MODE_RELAY, true, "2001:db8:77::2", 64);
		slave->always_rewrite_dns = true;
		slave->dhcpv6_event.sloop_rec.fd = 99;
		server->dhcpv6_event.sloop_rec.fd = 99;
		free(server->filter_class);
		server->filter_class = strdup("abc");
	}
	if (size < 1 || size > 4096)
		return 0;
	static uint8_t buf[4096];
	memcpy(buf, data + 1, size - 1);
	interface *to[] = {server, slave, master, server};
	interface *i = to[data[0] & 3];
	sockaddr_in6 src = {};
	src.sin6_family = AF_INET6;
	inet_pton(AF_INET6, "fe80::99", &src.sin6_addr);
	src.sin6_port = htons(546);
	in6_addr dest;
	inet_pton(AF_INET6, (data[0] & 4) ? "2001:db8:0:10::1" : "ff02::1:2", &dest);
	dhcpv6_ia_setup_interface(server, true);
	dhcpv6_handle_dgram(&src, buf, size - 1, i, &dest);
	// Every run starts without bindings.
	server->dhcpv6 = MODE_DISABLED;
	dhcpv6_ia_setup_interface(server, false);
	server->dhcpv6 = MODE_SERVER;
	return 0;
}
