// getsockopt and setsockopt by level and option word.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/time.h>

#include "sockaddr.hpp"

namespace welmo
{

enum opt_kind {
	int_opt,     // an integer or flag
	linger_opt,  // seconds, 0 for off
	time_opt,    // seconds and microseconds
	ifname_opt,  // an interface name
	mreq4_opt,   // group and interface address
	mreq6_opt,   // address and interface index
	ifindex6_opt // address and interface index; the kernel takes the index
};

struct sock_option {
	const char *name;
	int level;
	int option;
	opt_kind kind;
};

// Room for the value of an option of any kind.
union opt_value {
	int i;
	struct linger lg;
	struct timeval tv;
	char name[IFNAMSIZ];
	struct ip_mreq mreq;
	struct ipv6_mreq mreq6;
};

struct sock_level {
	const char *name;
	const sock_option *options;
	const char *supported;
};

static const sock_option socket_options[] = {
        {"keepalive", SOL_SOCKET, SO_KEEPALIVE, int_opt},
        {"reuseaddr", SOL_SOCKET, SO_REUSEADDR, int_opt},
        {"sndbuf", SOL_SOCKET, SO_SNDBUF, int_opt},
        {"rcvbuf", SOL_SOCKET, SO_RCVBUF, int_opt},
        {"priority", SOL_SOCKET, SO_PRIORITY, int_opt},
        {"broadcast", SOL_SOCKET, SO_BROADCAST, int_opt},
        {"linger", SOL_SOCKET, SO_LINGER, linger_opt},
        {"sndtimeo", SOL_SOCKET, SO_SNDTIMEO, time_opt},
        {"rcvtimeo", SOL_SOCKET, SO_RCVTIMEO, time_opt},
        {"dontroute", SOL_SOCKET, SO_DONTROUTE, int_opt},
        {"bindtodevice", SOL_SOCKET, SO_BINDTODEVICE, ifname_opt},
        {"error", SOL_SOCKET, SO_ERROR, int_opt},
        {"oobinline", SOL_SOCKET, SO_OOBINLINE, int_opt},
        {}};

static const sock_option tcp_options[] = {{"cork", IPPROTO_TCP, TCP_CORK, int_opt},
                                          {"nodelay", IPPROTO_TCP, TCP_NODELAY, int_opt},
                                          {}};

static const sock_option ip_options[] = {
        {"hdrincl", IPPROTO_IP, IP_HDRINCL, int_opt},
        {"mtu", IPPROTO_IP, IP_MTU, int_opt},
        {"multicast_loop", IPPROTO_IP, IP_MULTICAST_LOOP, int_opt},
        {"multicast_ttl", IPPROTO_IP, IP_MULTICAST_TTL, int_opt},
        {"multicast_if", IPPROTO_IP, IP_MULTICAST_IF, mreq4_opt},
        {"add_membership", IPPROTO_IP, IP_ADD_MEMBERSHIP, mreq4_opt},
        {"drop_membership", IPPROTO_IP, IP_DROP_MEMBERSHIP, mreq4_opt},
        {}};

static const sock_option ipv6_options[] = {
        {"v6only", IPPROTO_IPV6, IPV6_V6ONLY, int_opt},
        {"mtu", IPPROTO_IPV6, IPV6_MTU, int_opt},
        {"multicast_loop", IPPROTO_IPV6, IPV6_MULTICAST_LOOP, int_opt},
        {"multicast_hops", IPPROTO_IPV6, IPV6_MULTICAST_HOPS, int_opt},
        {"multicast_if", IPPROTO_IPV6, IPV6_MULTICAST_IF, ifindex6_opt},
        {"add_membership", IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, mreq6_opt},
        {"drop_membership", IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, mreq6_opt},
        {}};

static const sock_level levels[] = {
        {"socket", socket_options,
         "supported values: keepalive, reuseaddr, sndbuf, rcvbuf, priority, broadcast, linger, "
         "sndtimeo, rcvtimeo, dontroute, bindtodevice, error, oobinline"},
        {"tcp", tcp_options, "supported values: cork, nodelay"},
        {"ip", ip_options,
         "supported values: hdrincl, mtu, multicast_loop, multicast_ttl, multicast_if, "
         "add_membership, drop_membership"},
        {"ipv6", ipv6_options,
         "supported values: v6only, mtu, multicast_loop, multicast_hops, multicast_if, "
         "add_membership, drop_membership"},
        {}};

static const sock_option *check_option(lua_State *L)
{
	const char *level = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
	for (const sock_level *l = levels; level && l->name; l++) {
		if (strcmp(l->name, level) != 0)
			continue;
		const char *name = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
		for (const sock_option *o = l->options; name && o->name; o++)
			if (strcmp(o->name, name) == 0)
				return o;
		luaL_argerror(L, 3, l->supported);
	}
	luaL_argerror(L, 2, "supported values: socket, tcp, ip, ipv6");
	return nullptr;
}

static bool check_in_addr(lua_State *L, int idx, const char *def, struct in_addr *out)
{
	const char *text = def ? luaL_optstring(L, idx, def) : luaL_checkstring(L, idx);
	return inet_pton(AF_INET, text, out) == 1;
}

static void push_in_addr(lua_State *L, const struct in_addr &a)
{
	char text[INET_ADDRSTRLEN];
	inet_ntop(AF_INET, &a, text, sizeof text);
	lua_pushstring(L, text);
}

int socket_getsockopt(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	const sock_option *o = check_option(L);
	opt_value v;
	memset(&v, 0, sizeof v);
	socklen_t len = sizeof v;
	if (getsockopt(s->fd, o->level, o->option, &v, &len) != 0)
		return push_error(L, errno);
	switch (o->kind) {
	case int_opt:
	case ifindex6_opt:
		lua_pushinteger(L, v.i);
		return 1;
	case linger_opt:
		lua_pushinteger(L, v.lg.l_onoff ? v.lg.l_linger : 0);
		return 1;
	case time_opt:
		lua_pushnumber(L, static_cast<lua_Number>(v.tv.tv_sec));
		lua_pushnumber(L, static_cast<lua_Number>(v.tv.tv_usec));
		return 2;
	case ifname_opt:
		lua_pushlstring(L, v.name,
		                strnlen(v.name, len < sizeof v.name ? len : sizeof v.name));
		return 1;
	case mreq4_opt:
		// The interface option reads back as the interface address alone.
		if (len == sizeof(struct in_addr)) {
			v.mreq.imr_interface = v.mreq.imr_multiaddr;
			v.mreq.imr_multiaddr.s_addr = INADDR_ANY;
		}
		push_in_addr(L, v.mreq.imr_multiaddr);
		push_in_addr(L, v.mreq.imr_interface);
		return 2;
	case mreq6_opt: {
		char text[INET6_ADDRSTRLEN];
		inet_ntop(AF_INET6, &v.mreq6.ipv6mr_multiaddr, text, sizeof text);
		lua_pushstring(L, text);
		lua_pushinteger(L, v.mreq6.ipv6mr_interface);
		return 2;
	}
	}
	return 0;
}

int socket_setsockopt(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	const sock_option *o = check_option(L);
	opt_value v;
	memset(&v, 0, sizeof v);
	socklen_t len = 0;
	switch (o->kind) {
	case int_opt:
		v.i = static_cast<int>(check_int(L, 4, INT_MIN, INT_MAX));
		len = sizeof v.i;
		break;
	case linger_opt: {
		lua_Integer secs = check_int(L, 4, INT_MIN, INT_MAX);
		v.lg.l_onoff = secs > 0;
		v.lg.l_linger = secs > 0 ? static_cast<int>(secs) : 0;
		len = sizeof v.lg;
		break;
	}
	case time_opt:
		v.tv.tv_sec = static_cast<time_t>(check_int(L, 4, int_min, int_max));
		v.tv.tv_usec = static_cast<suseconds_t>(opt_int(L, 5, 0, int_min, int_max));
		len = sizeof v.tv;
		break;
	case ifname_opt: {
		size_t n;
		const char *name = luaL_checklstring(L, 4, &n);
		if (n >= IFNAMSIZ)
			return luaL_argerror(L, 4, "invalid interface name");
		memcpy(v.name, name, n);
		len = static_cast<socklen_t>(n + 1);
		break;
	}
	case mreq4_opt:
		if (!check_in_addr(L, 4, nullptr, &v.mreq.imr_multiaddr) ||
		    !check_in_addr(L, 5, "0.0.0.0", &v.mreq.imr_interface))
			return push_error(L, EINVAL);
		len = sizeof v.mreq;
		break;
	case mreq6_opt:
	case ifindex6_opt:
		if (inet_pton(AF_INET6, luaL_checkstring(L, 4), &v.mreq6.ipv6mr_multiaddr) != 1)
			return push_error(L, EINVAL);
		v.mreq6.ipv6mr_interface = static_cast<unsigned>(opt_int(L, 5, 0, 0, UINT_MAX));
		if (o->kind == ifindex6_opt) {
			v.i = static_cast<int>(v.mreq6.ipv6mr_interface);
			len = sizeof v.i;
		} else {
			len = sizeof v.mreq6;
		}
		break;
	}
	return push_status(L, setsockopt(s->fd, o->level, o->option, &v, len));
}

} // namespace welmo
