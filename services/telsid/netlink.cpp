// rtnetlink: the kernel's addresses, IPv6 routes, neighbours and links as
// events for the services, and the route and proxy-neighbour requests.
#include "telsid.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <vector>

static struct nl_sock *rtnl_socket;
static struct nl_sock *rtnl_event_sock;
static struct telsid_event rtnl_event;
static int rtnl_event_bufsize = 133120;
// Counts the IPv6 route changes reported (and the reports lost), so that
// readers of the route table know when to read it again.
static uint32_t route_generation;
static bool events_followed;
static LIST_HEAD(netevent_handler_list);

void netlink_call_handlers(unsigned long event, struct netevent_handler_info *info)
{
	struct netevent_handler *h;
	list_for_each_entry(h, &netevent_handler_list, head) h->cb(event, info);
}

int netlink_add_netevent_handler(struct netevent_handler *hdlr)
{
	if (!hdlr || !hdlr->cb)
		return -1;
	list_add_tail(&hdlr->head, &netevent_handler_list);
	return 0;
}

static bool in_ula(const in6_addr *a)
{
	return (a->s6_addr[0] & 0xfe) == 0xfc;
}

struct raw_addr {
	telsid_ipaddr a;
	uint32_t pref_rel;
	bool deprecated;
};

static int sort_rank(const raw_addr &r)
{
	if (in_ula(&r.a.addr.in6))
		return 1;
	return r.deprecated ? 2 : 0;
}

static uint32_t absolute(uint32_t rel, uint32_t now)
{
	return rel > UINT32_MAX - now ? rel : rel + now;
}

// One address message into an entry; false when it is not one to keep.
static bool parse_addr(const nlmsghdr *nh, bool v6, int ifindex, raw_addr *out)
{
	if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
		return false;
	const ifaddrmsg *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(nh));
	if (ifa->ifa_family != (v6 ? AF_INET6 : AF_INET))
		return false;
	if (ifindex && static_cast<int>(ifa->ifa_index) != ifindex)
		return false;
	if (ifa->ifa_scope != RT_SCOPE_UNIVERSE)
		return false;
	const void *addr = nullptr, *local = nullptr;
	const ifa_cacheinfo *ci = nullptr;
	uint32_t flags = ifa->ifa_flags;
	size_t alen = v6 ? 16 : 4;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifa)));
	for (const rtattr *rta = IFA_RTA(ifa); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		size_t plen = RTA_PAYLOAD(rta);
		if (rta->rta_type == IFA_ADDRESS && plen >= alen)
			addr = RTA_DATA(rta);
		else if (rta->rta_type == IFA_LOCAL && plen >= alen)
			local = RTA_DATA(rta);
		else if (rta->rta_type == IFA_CACHEINFO && plen >= sizeof(*ci))
			ci = static_cast<const ifa_cacheinfo *>(RTA_DATA(rta));
		else if (rta->rta_type == IFA_FLAGS && plen >= 4)
			memcpy(&flags, RTA_DATA(rta), 4);
	}
	if (!v6 && local)
		addr = local;
	if (!addr)
		return false;
	memset(out, 0, sizeof(*out));
	memcpy(&out->a.addr, addr, alen);
	out->a.prefix = ifa->ifa_prefixlen;
	uint32_t now = static_cast<uint32_t>(telsid_time());
	uint32_t pref = ci ? ci->ifa_prefered : TELSID_INFINITE;
	uint32_t valid = ci ? ci->ifa_valid : TELSID_INFINITE;
	out->deprecated = flags & IFA_F_DEPRECATED;
	if (out->deprecated)
		pref = 0;
	out->pref_rel = pref;
	out->a.preferred = absolute(pref, now);
	out->a.valid = absolute(valid, now);
	return true;
}

static void sort_raw(std::vector<raw_addr> &v)
{
	std::stable_sort(v.begin(), v.end(), [](const raw_addr &x, const raw_addr &y) {
		int rx = sort_rank(x), ry = sort_rank(y);
		if (rx != ry)
			return rx < ry;
		if (rx == 0)
			return x.pref_rel > y.pref_rel;
		return false;
	});
}

struct addr_collect {
	bool v6;
	int ifindex;
	std::vector<raw_addr> *out;
};

static int cb_collect_addr(struct nl_msg *msg, void *arg)
{
	auto *c = static_cast<addr_collect *>(arg);
	const nlmsghdr *nh = nlmsg_hdr(msg);
	raw_addr r;
	if (nh->nlmsg_type == RTM_NEWADDR && parse_addr(nh, c->v6, c->ifindex, &r))
		c->out->push_back(r);
	return NL_OK;
}

ssize_t netlink_get_interface_addrs(int ifindex, bool v6, struct telsid_ipaddr **addrs)
{
	*addrs = nullptr;
	if (!rtnl_socket)
		return -1;
	std::vector<raw_addr> v;
	addr_collect c = {v6, ifindex, &v};
	ifaddrmsg ifa = {};
	ifa.ifa_family = v6 ? AF_INET6 : AF_INET;
	nl_socket_modify_cb(rtnl_socket, NL_CB_VALID, NL_CB_CUSTOM, cb_collect_addr, &c);
	if (nl_send_simple(rtnl_socket, RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, &ifa,
	                   sizeof(ifa)) < 0)
		return -1;
	int r = nl_recvmsgs_default(rtnl_socket);
	nl_socket_modify_cb(rtnl_socket, NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
	if (r < 0)
		return -1;
	if (v6)
		sort_raw(v);
	if (v.empty())
		return 0;
	auto *out = static_cast<telsid_ipaddr *>(calloc(v.size(), sizeof(telsid_ipaddr)));
	if (!out)
		return 0; // out of memory: the interface keeps no list
	for (size_t i = 0; i < v.size(); i++)
		out[i] = v[i].a;
	*addrs = out;
	return static_cast<ssize_t>(v.size());
}

bool netlink_addrs_changed(const struct telsid_ipaddr *o, size_t on, const struct telsid_ipaddr *n,
                           size_t nn)
{
	if (on != nn)
		return true;
	uint32_t now = static_cast<uint32_t>(telsid_time());
	for (size_t i = 0; i < on; i++) {
		if (memcmp(&o[i].addr, &n[i].addr, sizeof(o[i].addr)) || o[i].prefix != n[i].prefix)
			return true;
		bool op = o[i].preferred > now, np = n[i].preferred > now;
		if (op != np)
			return true;
		if (n[i].preferred < o[i].preferred || n[i].valid < o[i].valid)
			return true;
	}
	return false;
}

static bool skip_v6(const in6_addr *a)
{
	return IN6_IS_ADDR_LINKLOCAL(a) || IN6_IS_ADDR_MULTICAST(a);
}

static void handle_link(const nlmsghdr *nh)
{
	if (nh->nlmsg_type != RTM_NEWLINK || nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
		return;
	const ifinfomsg *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(nh));
	if (ifi->ifi_family != AF_UNSPEC)
		return;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifi)));
	char name[IF_NAMESIZE + 1] = {};
	bool have = false;
	for (const rtattr *rta = IFLA_RTA(ifi); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		if (rta->rta_type == IFLA_IFNAME && RTA_PAYLOAD(rta) > 0) {
			size_t l = std::min<size_t>(RTA_PAYLOAD(rta), IF_NAMESIZE);
			memcpy(name, RTA_DATA(rta), l);
			name[l] = 0;
			have = true;
		}
	}
	if (!have)
		return;
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (!iface->ifname || strcmp(iface->ifname, name) ||
		    iface->ifindex == ifi->ifi_index)
			continue;
		iface->ifindex = ifi->ifi_index;
		netevent_handler_info info = {};
		info.iface = iface;
		netlink_call_handlers(NETEV_IFINDEX_CHANGE, &info);
	}
}

static void handle_addr(const nlmsghdr *nh)
{
	if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
		return;
	const ifaddrmsg *ifa = static_cast<const ifaddrmsg *>(NLMSG_DATA(nh));
	bool v6 = ifa->ifa_family == AF_INET6;
	if (!v6 && ifa->ifa_family != AF_INET)
		return;
	size_t alen = v6 ? 16 : 4;
	const void *addr = nullptr, *local = nullptr;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifa)));
	for (const rtattr *rta = IFA_RTA(ifa); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		if (rta->rta_type == IFA_ADDRESS && RTA_PAYLOAD(rta) >= alen)
			addr = RTA_DATA(rta);
		else if (rta->rta_type == IFA_LOCAL && RTA_PAYLOAD(rta) >= alen)
			local = RTA_DATA(rta);
	}
	if (!v6 && local)
		addr = local;
	if (!addr)
		return;
	union if_addr a = {};
	memcpy(&a, addr, alen);
	if (v6 && skip_v6(&a.in6))
		return;
	bool add = nh->nlmsg_type == RTM_NEWADDR;
	char buf[INET6_ADDRSTRLEN];
	inet_ntop(v6 ? AF_INET6 : AF_INET, &a, buf, sizeof(buf));
	int ifindex = static_cast<int>(ifa->ifa_index);
	bool any = false;
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ifindex != ifindex)
			continue;
		any = true;
		syslog(LOG_DEBUG, "Netlink %s %s on %s", add ? "newaddr" : "deladdr", buf,
		       iface->name);
		netevent_handler_info info = {};
		info.iface = iface;
		info.addr = a;
		netlink_call_handlers(v6 ? (add ? NETEV_ADDR6_ADD : NETEV_ADDR6_DEL)
		                         : (add ? NETEV_ADDR_ADD : NETEV_ADDR_DEL),
		                      &info);
	}
	if (!any)
		return;
	telsid_ipaddr *list = nullptr;
	ssize_t n = netlink_get_interface_addrs(ifindex, v6, &list);
	if (n < 0)
		return;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ifindex != ifindex)
			continue;
		telsid_ipaddr *copy = nullptr;
		if (n > 0) {
			copy = static_cast<telsid_ipaddr *>(malloc(n * sizeof(*copy)));
			if (copy)
				memcpy(copy, list, n * sizeof(*copy));
		}
		size_t cn = copy ? static_cast<size_t>(n) : 0;
		telsid_ipaddr **cur = v6 ? &iface->addr6 : &iface->addr4;
		size_t *curlen = v6 ? &iface->addr6_len : &iface->addr4_len;
		telsid_ipaddr *old = *cur;
		size_t oldlen = *curlen;
		*cur = copy;
		*curlen = cn;
		if (netlink_addrs_changed(old, oldlen, copy, cn)) {
			netevent_handler_info info = {};
			info.iface = iface;
			info.addrs_old.addrs = old;
			info.addrs_old.len = oldlen;
			netlink_call_handlers(v6 ? NETEV_ADDR6LIST_CHANGE : NETEV_ADDRLIST_CHANGE,
			                      &info);
		}
		free(old);
	}
	free(list);
}

static void handle_route(const nlmsghdr *nh)
{
	if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
		return;
	const rtmsg *rtm = static_cast<const rtmsg *>(NLMSG_DATA(nh));
	if (rtm->rtm_family != AF_INET6)
		return;
	route_generation++;
	netevent_handler_info info = {};
	info.rt.dst_len = rtm->rtm_dst_len;
	int oif = 0;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*rtm)));
	for (const rtattr *rta = RTM_RTA(rtm); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		if (rta->rta_type == RTA_DST && RTA_PAYLOAD(rta) >= 16)
			memcpy(&info.rt.dst, RTA_DATA(rta), 16);
		else if (rta->rta_type == RTA_GATEWAY && RTA_PAYLOAD(rta) >= 16)
			memcpy(&info.rt.gateway, RTA_DATA(rta), 16);
		else if (rta->rta_type == RTA_OIF && RTA_PAYLOAD(rta) >= 4)
			memcpy(&oif, RTA_DATA(rta), 4);
	}
	unsigned long ev = nh->nlmsg_type == RTM_NEWROUTE ? NETEV_ROUTE6_ADD : NETEV_ROUTE6_DEL;
	if (!oif) {
		netlink_call_handlers(ev, &info);
		return;
	}
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ifindex != oif)
			continue;
		info.iface = iface;
		netlink_call_handlers(ev, &info);
	}
}

static void handle_neigh(const nlmsghdr *nh)
{
	if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
		return;
	const ndmsg *ndm = static_cast<const ndmsg *>(NLMSG_DATA(nh));
	if (ndm->ndm_family != AF_INET6)
		return;
	const void *dst = nullptr;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ndm)));
	for (const rtattr *rta = reinterpret_cast<const rtattr *>(
	             reinterpret_cast<const char *>(ndm) + NLMSG_ALIGN(sizeof(*ndm)));
	     RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		if (rta->rta_type == NDA_DST && RTA_PAYLOAD(rta) >= 16)
			dst = RTA_DATA(rta);
	}
	if (!dst)
		return;
	netevent_handler_info info = {};
	memcpy(&info.neigh.dst, dst, 16);
	if (skip_v6(&info.neigh.dst.in6))
		return;
	info.neigh.state = ndm->ndm_state;
	info.neigh.flags = ndm->ndm_flags;
	bool add = nh->nlmsg_type == RTM_NEWNEIGH;
	char buf[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, dst, buf, sizeof(buf));
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ifindex != ndm->ndm_ifindex)
			continue;
		if (add)
			syslog(LOG_DEBUG, "Netlink %s %s on %s", "newneigh", buf, iface->name);
		info.iface = iface;
		netlink_call_handlers(add ? NETEV_NEIGH6_ADD : NETEV_NEIGH6_DEL, &info);
	}
}

static void handle_one(const nlmsghdr *nh)
{
	switch (nh->nlmsg_type) {
	case RTM_NEWLINK:
		handle_link(nh);
		break;
	case RTM_NEWADDR:
	case RTM_DELADDR:
		handle_addr(nh);
		break;
	case RTM_NEWROUTE:
	case RTM_DELROUTE:
		handle_route(nh);
		break;
	case RTM_NEWNEIGH:
	case RTM_DELNEIGH:
		handle_neigh(nh);
		break;
	default:
		break;
	}
}

void netlink_handle_msg(const void *data, size_t len)
{
	// Walk a buffer of messages as the kernel frames them; a message whose
	// length runs past the end ends the walk.
	const nlmsghdr *nh = static_cast<const nlmsghdr *>(data);
	size_t rem = len;
	while (rem >= sizeof(nlmsghdr) && nh->nlmsg_len >= sizeof(nlmsghdr) &&
	       nh->nlmsg_len <= rem) {
		handle_one(nh);
		size_t step = NLMSG_ALIGN(nh->nlmsg_len);
		if (step >= rem)
			break;
		rem -= step;
		nh = reinterpret_cast<const nlmsghdr *>(reinterpret_cast<const char *>(nh) + step);
	}
}

static int cb_rtnl_valid(struct nl_msg *msg, void *)
{
	const nlmsghdr *nh = nlmsg_hdr(msg);
	handle_one(nh);
	return NL_OK;
}

static void stop_events(void)
{
	events_followed = false;
	telsid_deregister(&rtnl_event);
}

bool netlink_route_generation(uint32_t *generation)
{
	*generation = route_generation;
	return events_followed;
}

static void handle_rtnl_error(struct telsid_event *, int error)
{
	route_generation++;
	if (error == ENOBUFS) {
		rtnl_event_bufsize *= 2;
		if (nl_socket_set_buffer_size(rtnl_event_sock, rtnl_event_bufsize, 0) == 0) {
			netlink_dump_addr_table(true);
			return;
		}
	}
	stop_events();
}

static void recv_rtnl(struct telsid_event *)
{
	int r = nl_recvmsgs_default(rtnl_event_sock);
	if (r == -NLE_NOMEM) // the kernel dropped events (ENOBUFS)
		handle_rtnl_error(&rtnl_event, ENOBUFS);
	else if (r < 0 && r != -NLE_AGAIN)
		stop_events();
}

static struct nl_sock *create_socket(int protocol)
{
	struct nl_sock *s = nl_socket_alloc();
	if (!s)
		return nullptr;
	if (nl_connect(s, protocol)) {
		nl_socket_free(s);
		return nullptr;
	}
	fcntl(nl_socket_get_fd(s), F_SETFD, FD_CLOEXEC);
	return s;
}

int netlink_init(void)
{
	rtnl_socket = create_socket(NETLINK_ROUTE);
	if (!rtnl_socket) {
		syslog(LOG_ERR, "Unable to open nl socket: %m");
		return -1;
	}
	rtnl_event_sock = create_socket(NETLINK_ROUTE);
	if (!rtnl_event_sock) {
		syslog(LOG_ERR, "Unable to open nl event socket: %m");
		return -1;
	}
	if (nl_socket_set_buffer_size(rtnl_event_sock, rtnl_event_bufsize, 0))
		return -1;
	nl_socket_disable_seq_check(rtnl_event_sock);
	nl_socket_modify_cb(rtnl_event_sock, NL_CB_VALID, NL_CB_CUSTOM, cb_rtnl_valid, nullptr);
	if (nl_socket_add_memberships(rtnl_event_sock, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR,
	                              RTNLGRP_IPV6_ROUTE, RTNLGRP_NEIGH, RTNLGRP_LINK, 0))
		return -1;
	nl_socket_set_nonblocking(rtnl_event_sock);
	rtnl_event.sloop_rec.fd = nl_socket_get_fd(rtnl_event_sock);
	rtnl_event.handle_error = handle_rtnl_error;
	rtnl_event.recv_msgs = recv_rtnl;
	if (telsid_register(&rtnl_event))
		return -1;
	events_followed = true;
	return 0;
}

static int dump_request(int type, unsigned char family, const void *hdr, size_t len)
{
	(void)family;
	// Dumps answer on the event socket, so that they arrive as events.
	return nl_send_simple(rtnl_event_sock, type, NLM_F_REQUEST | NLM_F_DUMP,
	                      const_cast<void *>(hdr), len) < 0
	               ? -1
	               : 0;
}

int netlink_dump_addr_table(bool v6)
{
	ifaddrmsg ifa = {};
	ifa.ifa_family = v6 ? AF_INET6 : AF_INET;
	return dump_request(RTM_GETADDR, ifa.ifa_family, &ifa, sizeof(ifa));
}

int netlink_dump_neigh_table(bool proxy)
{
	ndmsg ndm = {};
	ndm.ndm_family = AF_INET6;
	ndm.ndm_flags = proxy ? NTF_PROXY : 0;
	return dump_request(RTM_GETNEIGH, AF_INET6, &ndm, sizeof(ndm));
}

struct proxy_lookup {
	int ifindex;
	const in6_addr *addr;
	bool found;
};

static int cb_proxy(struct nl_msg *msg, void *arg)
{
	auto *p = static_cast<proxy_lookup *>(arg);
	const nlmsghdr *nh = nlmsg_hdr(msg);
	if (nh->nlmsg_type != RTM_NEWNEIGH || nh->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
		return NL_OK;
	const ndmsg *ndm = static_cast<const ndmsg *>(NLMSG_DATA(nh));
	if (ndm->ndm_ifindex != p->ifindex || !(ndm->ndm_flags & NTF_PROXY))
		return NL_OK;
	int len = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ndm)));
	for (const rtattr *rta = reinterpret_cast<const rtattr *>(
	             reinterpret_cast<const char *>(ndm) + NLMSG_ALIGN(sizeof(*ndm)));
	     RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
		if (rta->rta_type == NDA_DST && RTA_PAYLOAD(rta) >= 16 &&
		    !memcmp(RTA_DATA(rta), p->addr, 16))
			p->found = true;
	}
	return NL_OK;
}

int netlink_get_interface_proxy_neigh(int ifindex, const struct in6_addr *addr)
{
	proxy_lookup p = {ifindex, addr, false};
	ndmsg ndm = {};
	ndm.ndm_family = AF_INET6;
	ndm.ndm_flags = NTF_PROXY;
	ndm.ndm_ifindex = ifindex;
	nl_socket_modify_cb(rtnl_socket, NL_CB_VALID, NL_CB_CUSTOM, cb_proxy, &p);
	int r = nl_send_simple(rtnl_socket, RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, &ndm,
	                       sizeof(ndm));
	if (r >= 0)
		r = nl_recvmsgs_default(rtnl_socket);
	nl_socket_modify_cb(rtnl_socket, NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
	if (r < 0)
		return -1;
	return p.found ? 1 : 0;
}

static int send_and_ack(struct nl_msg *msg)
{
	int r = nl_send_auto_complete(rtnl_socket, msg);
	nlmsg_free(msg);
	if (r < 0)
		return r;
	return nl_wait_for_ack(rtnl_socket);
}

int netlink_setup_route(const struct in6_addr *addr, int prefixlen, int ifindex,
                        const struct in6_addr *gw, uint32_t metric, bool add)
{
	rtmsg rtm = {};
	rtm.rtm_family = AF_INET6;
	rtm.rtm_dst_len = static_cast<unsigned char>(prefixlen);
	rtm.rtm_table = RT_TABLE_MAIN;
	rtm.rtm_protocol = add ? RTPROT_STATIC : RTPROT_UNSPEC;
	rtm.rtm_scope = add ? (gw ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK) : RT_SCOPE_NOWHERE;
	rtm.rtm_type = add ? RTN_UNICAST : RTN_UNSPEC;
	struct nl_msg *msg = nlmsg_alloc_simple(add ? RTM_NEWROUTE : RTM_DELROUTE,
	                                        add ? NLM_F_CREATE | NLM_F_REPLACE : 0);
	if (!msg)
		return -1;
	nlmsg_append(msg, &rtm, sizeof(rtm), 0);
	nla_put(msg, RTA_DST, 16, addr);
	nla_put_u32(msg, RTA_OIF, static_cast<uint32_t>(ifindex));
	nla_put_u32(msg, RTA_PRIORITY, metric);
	if (gw)
		nla_put(msg, RTA_GATEWAY, 16, gw);
	return send_and_ack(msg);
}

int netlink_setup_proxy_neigh(const struct in6_addr *addr, int ifindex, bool add)
{
	ndmsg ndm = {};
	ndm.ndm_family = AF_INET6;
	ndm.ndm_flags = NTF_PROXY;
	ndm.ndm_ifindex = ifindex;
	struct nl_msg *msg = nlmsg_alloc_simple(add ? RTM_NEWNEIGH : RTM_DELNEIGH,
	                                        add ? NLM_F_CREATE | NLM_F_REPLACE : 0);
	if (!msg)
		return -1;
	nlmsg_append(msg, &ndm, sizeof(ndm), 0);
	nla_put(msg, NDA_DST, 16, addr);
	return send_and_ack(msg);
}
