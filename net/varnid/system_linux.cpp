// Kernel access over rtnetlink (libnl-route): links, bridges, addresses,
// routes, and the link monitor that feeds device state.
#include "device.h"
#include "interface_ip.h"

#include <libsarn/slog.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/link/bridge.h>
#include <netlink/route/route.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef IFF_LOWER_UP
#define IFF_LOWER_UP 0x10000
#endif

namespace
{

nl_sock *rtnl;
sloop_fd monitor_fd;

int nl_err(int err)
{
	if (err >= 0)
		return 0;
	switch (-err) {
	case NLE_EXIST:
		return -EEXIST;
	case NLE_OBJ_NOTFOUND:
	case NLE_NODEV:
		return -ENODEV;
	case NLE_PERM:
		return -EPERM;
	case NLE_NOMEM:
		return -ENOMEM;
	default:
		return -EINVAL;
	}
}

rtnl_link *get_link(const char *ifname)
{
	rtnl_link *link = nullptr;
	if (rtnl_link_get_kernel(rtnl, 0, ifname, &link) < 0)
		return nullptr;
	return link;
}

void monitor_cb(sloop_fd *fd, unsigned int)
{
	static char buf[65536];
	for (;;) {
		ssize_t n = recv(fd->fd, buf, sizeof(buf), MSG_DONTWAIT);
		if (n < 0) {
			if (errno == ENOBUFS) {
				// Events were lost: read every link again.
				for (const std::string &name : device_names()) {
					link_event ev;
					ev.ifname = name;
					link_state ls = system_link_state(name.c_str());
					ev.del = !ls.exists;
					ev.index = system_if_index(name.c_str());
					ev.flags =
					        (ls.up ? IFF_UP : 0) | (ls.carrier ? 0x10000 : 0);
					device_kernel_event(ev);
				}
				continue;
			}
			return;
		}
		if (n == 0)
			return;
		netlink_parse_links(buf, size_t(n), device_kernel_event);
	}
}

nl_addr *parse_addr(int family, const std::string &text, int mask)
{
	nl_addr *a = nullptr;
	if (nl_addr_parse(text.c_str(), family, &a) < 0)
		return nullptr;
	nl_addr_set_prefixlen(a, mask);
	return a;
}

} // namespace

int system_init()
{
	rtnl = nl_socket_alloc();
	if (!rtnl || nl_connect(rtnl, NETLINK_ROUTE) < 0)
		return -1;
	int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
	if (fd < 0)
		return -1;
	sockaddr_nl sa{};
	sa.nl_family = AF_NETLINK;
	sa.nl_groups = RTMGRP_LINK;
	if (bind(fd, (sockaddr *)&sa, sizeof(sa)) < 0) {
		close(fd);
		return -1;
	}
	int size = 1 << 20;
	setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
	monitor_fd.fd = fd;
	monitor_fd.cb = monitor_cb;
	sloop_fd_add(&monitor_fd, SLOOP_READ);
	return 0;
}

int system_if_index(const char *ifname)
{
	return (int)if_nametoindex(ifname);
}

bool system_if_exists(const char *ifname)
{
	return if_nametoindex(ifname) != 0;
}

link_state system_link_state(const char *ifname)
{
	link_state ls;
	rtnl_link *link = get_link(ifname);
	if (!link)
		return ls;
	ls.exists = true;
	unsigned flags = rtnl_link_get_flags(link);
	ls.up = flags & IFF_UP;
	ls.carrier = (flags & IFF_LOWER_UP) && (flags & IFF_UP);
	ls.mtu = (int)rtnl_link_get_mtu(link);
	ls.master = rtnl_link_get_master(link);
	if (nl_addr *a = rtnl_link_get_addr(link)) {
		char buf[64];
		ls.mac = nl_addr2str(a, buf, sizeof(buf));
	}
	rtnl_link_put(link);
	return ls;
}

void system_fill_stats(blob_buf *b, const char *ifname)
{
	rtnl_link *link = get_link(ifname);
	if (!link)
		return;
	static const struct {
		const char *name;
		rtnl_link_stat_id_t id;
	} stats[] = {
	        {"rx_bytes", RTNL_LINK_RX_BYTES},     {"tx_bytes", RTNL_LINK_TX_BYTES},
	        {"rx_packets", RTNL_LINK_RX_PACKETS}, {"tx_packets", RTNL_LINK_TX_PACKETS},
	        {"rx_errors", RTNL_LINK_RX_ERRORS},   {"tx_errors", RTNL_LINK_TX_ERRORS},
	        {"rx_dropped", RTNL_LINK_RX_DROPPED}, {"tx_dropped", RTNL_LINK_TX_DROPPED},
	};
	void *t = blobval_open_table(b, "statistics");
	for (auto &s : stats)
		blobval_add_u64(b, s.name, rtnl_link_get_stat(link, s.id));
	blobval_close_table(b, t);
	rtnl_link_put(link);
}

int system_if_up(const char *ifname, bool up)
{
	rtnl_link *link = get_link(ifname);
	if (!link)
		return -ENODEV;
	rtnl_link *change = rtnl_link_alloc();
	if (up)
		rtnl_link_set_flags(change, IFF_UP);
	else
		rtnl_link_unset_flags(change, IFF_UP);
	int ret = rtnl_link_change(rtnl, link, change, 0);
	rtnl_link_put(change);
	rtnl_link_put(link);
	return nl_err(ret);
}

int system_set_mtu(const char *ifname, int mtu)
{
	if (mtu < 68 || mtu > 65535)
		return -EINVAL;
	rtnl_link *link = get_link(ifname);
	if (!link)
		return -ENODEV;
	rtnl_link *change = rtnl_link_alloc();
	rtnl_link_set_mtu(change, (unsigned)mtu);
	int ret = rtnl_link_change(rtnl, link, change, 0);
	rtnl_link_put(change);
	rtnl_link_put(link);
	return nl_err(ret);
}

int system_set_macaddr(const char *ifname, const char *mac)
{
	nl_addr *a = nullptr;
	if (nl_addr_parse(mac, AF_LLC, &a) < 0 || nl_addr_get_len(a) != 6) {
		if (a)
			nl_addr_put(a);
		return -EINVAL;
	}
	rtnl_link *link = get_link(ifname);
	if (!link) {
		nl_addr_put(a);
		return -ENODEV;
	}
	rtnl_link *change = rtnl_link_alloc();
	rtnl_link_set_addr(change, a);
	int ret = rtnl_link_change(rtnl, link, change, 0);
	rtnl_link_put(change);
	rtnl_link_put(link);
	nl_addr_put(a);
	return nl_err(ret);
}

int system_bridge_add(const char *name)
{
	return nl_err(rtnl_link_bridge_add(rtnl, name));
}

int system_bridge_del(const char *name)
{
	rtnl_link *link = rtnl_link_alloc();
	rtnl_link_set_name(link, name);
	int ret = rtnl_link_delete(rtnl, link);
	rtnl_link_put(link);
	return nl_err(ret);
}

int system_bridge_addif(const char *bridge, const char *ifname)
{
	int master = system_if_index(bridge), slave = system_if_index(ifname);
	if (!master || !slave)
		return -ENODEV;
	return nl_err(rtnl_link_enslave_ifindex(rtnl, master, slave));
}

int system_bridge_delif(const char *bridge, const char *ifname)
{
	int slave = system_if_index(ifname);
	if (!slave)
		return -ENODEV;
	link_state ls = system_link_state(ifname);
	if (ls.master != system_if_index(bridge))
		return 0;
	return nl_err(rtnl_link_release_ifindex(rtnl, slave));
}

int system_addr(const char *ifname, const ip_addr &a, bool add)
{
	int index = system_if_index(ifname);
	if (!index)
		return -ENODEV;
	nl_addr *local = parse_addr(a.family, a.address, a.mask);
	if (!local)
		return -EINVAL;
	rtnl_addr *addr = rtnl_addr_alloc();
	rtnl_addr_set_ifindex(addr, index);
	rtnl_addr_set_family(addr, a.family);
	rtnl_addr_set_local(addr, local);
	nl_addr_put(local);
	if (a.family == AF_INET) {
		if (!a.peer.empty()) {
			if (nl_addr *p = parse_addr(AF_INET, a.peer, a.mask)) {
				rtnl_addr_set_peer(addr, p);
				nl_addr_put(p);
			}
		} else if (a.mask < 31) {
			in_addr in{};
			inet_pton(AF_INET, a.address.c_str(), &in);
			uint32_t m = a.mask ? htonl(~0u << (32 - a.mask)) : 0;
			in.s_addr |= ~m;
			char buf[INET_ADDRSTRLEN];
			inet_ntop(AF_INET, &in, buf, sizeof(buf));
			std::string bc = a.broadcast.empty() ? buf : a.broadcast;
			if (nl_addr *bca = parse_addr(AF_INET, bc, 32)) {
				rtnl_addr_set_broadcast(addr, bca);
				nl_addr_put(bca);
			}
		}
	} else {
		rtnl_addr_set_preferred_lifetime(addr, a.preferred);
		rtnl_addr_set_valid_lifetime(addr, a.valid);
		if (a.offlink)
			rtnl_addr_set_flags(addr, IFA_F_NOPREFIXROUTE);
	}
	int ret = add ? rtnl_addr_add(rtnl, addr, NLM_F_REPLACE) : rtnl_addr_delete(rtnl, addr, 0);
	rtnl_addr_put(addr);
	ret = nl_err(ret);
	return ret == -EEXIST ? 0 : ret;
}

int system_route(const char *ifname, const ip_route &r, bool add)
{
	int index = system_if_index(ifname);
	if (!index)
		return -ENODEV;
	nl_addr *dst = parse_addr(r.family, r.target, r.mask);
	if (!dst)
		return -EINVAL;
	rtnl_route *route = rtnl_route_alloc();
	rtnl_route_set_family(route, (uint8_t)r.family);
	rtnl_route_set_dst(route, dst);
	nl_addr_put(dst);
	rtnl_route_set_table(route, r.table ? r.table : RT_TABLE_MAIN);
	rtnl_route_set_protocol(route, RTPROT_STATIC);
	if (r.metric >= 0)
		rtnl_route_set_priority(route, (uint32_t)r.metric);
	if (r.mtu > 0)
		rtnl_route_set_metric(route, RTAX_MTU, (unsigned)r.mtu);
	if (!r.source.empty())
		if (nl_addr *src = parse_addr(r.family, r.source, r.family == AF_INET ? 32 : 128)) {
			rtnl_route_set_pref_src(route, src);
			nl_addr_put(src);
		}
	rtnl_nexthop *nh = rtnl_route_nh_alloc();
	rtnl_route_nh_set_ifindex(nh, index);
	bool gw = !r.gateway.empty() &&
	          ip_canonical(r.family, r.gateway) !=
	                  ip_canonical(r.family, r.family == AF_INET ? "0.0.0.0" : "::");
	if (gw) {
		if (nl_addr *g = parse_addr(r.family, r.gateway, r.family == AF_INET ? 32 : 128)) {
			rtnl_route_nh_set_gateway(nh, g);
			nl_addr_put(g);
		}
	}
	rtnl_route_add_nexthop(route, nh);
	rtnl_route_set_scope(route, gw || r.family == AF_INET6 ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK);
	int ret =
	        add ? rtnl_route_add(rtnl, route, NLM_F_CREATE) : rtnl_route_delete(rtnl, route, 0);
	rtnl_route_put(route);
	ret = nl_err(ret);
	return ret == -EEXIST && add ? 0 : ret;
}
