// getifaddrs: one entry per interface address.
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>

#include "sockaddr.hpp"

namespace welmo
{

static void release_ifaddrs(void *p)
{
	freeifaddrs(static_cast<struct ifaddrs *>(p));
}

static const char *family_name(int family)
{
	switch (family) {
	case AF_INET:
		return "inet";
	case AF_INET6:
		return "inet6";
	case AF_PACKET:
		return "packet";
	default:
		return "unknown";
	}
}

// The address text of an IP address, or nothing.
static void set_address(lua_State *L, const char *name, const struct sockaddr *sa)
{
	if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6))
		return;
	char text[INET6_ADDRSTRLEN];
	const void *addr =
	        sa->sa_family == AF_INET
	                ? static_cast<const void *>(
	                          &reinterpret_cast<const struct sockaddr_in *>(sa)->sin_addr)
	                : static_cast<const void *>(
	                          &reinterpret_cast<const struct sockaddr_in6 *>(sa)->sin6_addr);
	inet_ntop(sa->sa_family, addr, text, sizeof text);
	lua_pushstring(L, text);
	lua_setfield(L, -2, name);
}

static int prefix_length(const struct sockaddr *mask)
{
	const unsigned char *bytes;
	size_t n;
	if (mask->sa_family == AF_INET) {
		bytes = reinterpret_cast<const unsigned char *>(
		        &reinterpret_cast<const struct sockaddr_in *>(mask)->sin_addr);
		n = 4;
	} else {
		bytes = reinterpret_cast<const unsigned char *>(
		        &reinterpret_cast<const struct sockaddr_in6 *>(mask)->sin6_addr);
		n = 16;
	}
	int bits = 0;
	for (size_t i = 0; i < n; i++)
		bits += __builtin_popcount(bytes[i]);
	return bits;
}

static void set_flag(lua_State *L, const char *name, bool on)
{
	lua_pushboolean(L, on);
	lua_setfield(L, -2, name);
}

static void set_packet(lua_State *L, const struct ifaddrs *ifa)
{
	const auto *ll = reinterpret_cast<const struct sockaddr_ll *>(ifa->ifa_addr);
	char mac[3 * sizeof ll->sll_addr];
	size_t n = ll->sll_halen < sizeof ll->sll_addr ? ll->sll_halen : sizeof ll->sll_addr;
	size_t pos = 0;
	for (size_t i = 0; i < n; i++)
		pos += static_cast<size_t>(snprintf(mac + pos, sizeof mac - pos,
		                                    i ? ":%02x" : "%02x", ll->sll_addr[i]));
	lua_pushlstring(L, mac, pos);
	lua_setfield(L, -2, "addr");
	set_number(L, "ifindex", ll->sll_ifindex);
	set_number(L, "hatype", ll->sll_hatype);
	if (!ifa->ifa_data)
		return;
	const auto *st = static_cast<const struct rtnl_link_stats *>(ifa->ifa_data);
	lua_createtable(L, 0, 10);
	set_number(L, "rx_packets", st->rx_packets);
	set_number(L, "tx_packets", st->tx_packets);
	set_number(L, "rx_bytes", st->rx_bytes);
	set_number(L, "tx_bytes", st->tx_bytes);
	set_number(L, "rx_errors", st->rx_errors);
	set_number(L, "tx_errors", st->tx_errors);
	set_number(L, "rx_dropped", st->rx_dropped);
	set_number(L, "tx_dropped", st->tx_dropped);
	set_number(L, "multicast", st->multicast);
	set_number(L, "collisions", st->collisions);
	lua_setfield(L, -2, "data");
}

static int l_getifaddrs(lua_State *L)
{
	holder *h = new_holder(L, release_ifaddrs);
	struct ifaddrs *list = nullptr;
	if (getifaddrs(&list) != 0)
		return push_error(L, errno);
	h->ptr = list;
	lua_newtable(L);
	int i = 0;
	for (const struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
		int family = ifa->ifa_addr ? ifa->ifa_addr->sa_family : AF_UNSPEC;
		lua_newtable(L);
		lua_pushstring(L, ifa->ifa_name);
		lua_setfield(L, -2, "name");
		lua_pushstring(L, family_name(family));
		lua_setfield(L, -2, "family");
		unsigned flags = ifa->ifa_flags;
		lua_createtable(L, 0, 7);
		set_flag(L, "up", flags & IFF_UP);
		set_flag(L, "broadcast", flags & IFF_BROADCAST);
		set_flag(L, "loopback", flags & IFF_LOOPBACK);
		set_flag(L, "pointtopoint", flags & IFF_POINTOPOINT);
		set_flag(L, "noarp", flags & IFF_NOARP);
		set_flag(L, "promisc", flags & IFF_PROMISC);
		set_flag(L, "multicast", flags & IFF_MULTICAST);
		lua_setfield(L, -2, "flags");
		if (family == AF_PACKET) {
			set_packet(L, ifa);
		} else if (family == AF_INET || family == AF_INET6) {
			set_address(L, "addr", ifa->ifa_addr);
			if (ifa->ifa_netmask) {
				set_address(L, "netmask", ifa->ifa_netmask);
				set_number(L, "prefix", prefix_length(ifa->ifa_netmask));
			}
			if (flags & IFF_POINTOPOINT)
				set_address(L, "dstaddr", ifa->ifa_dstaddr);
			else if (flags & IFF_BROADCAST)
				set_address(L, "broadaddr", ifa->ifa_broadaddr);
		}
		lua_rawseti(L, -2, ++i);
	}
	return 1;
}

void open_ifaddrs(lua_State *L)
{
	set_function(L, "getifaddrs", l_getifaddrs);
}

} // namespace welmo
