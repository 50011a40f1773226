// Neighbour discovery proxy: one prefix across the relay interfaces. The
// kernel answers multicast solicitations for the proxy entries mirrored
// here; unicast ones are answered by us, and targets not yet known are
// pinged on the other links so that the kernel resolves them there.
#include "ndp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libsarn/ifname.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
#include <sys/socket.h>
#include <unistd.h>

const struct sock_filter ndp_ns_filter[NDP_NS_FILTER_LEN] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, offsetof(struct ip6_hdr, ip6_nxt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_ICMPV6, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS,
                 sizeof(struct ip6_hdr) + offsetof(struct icmp6_hdr, icmp6_type)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ND_NEIGHBOR_SOLICIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
};

static struct netevent_handler ndp_handler = {{}, ndp_netevent};

int ndp_init(void)
{
	if (netlink_add_netevent_handler(&ndp_handler)) {
		syslog(LOG_ERR, "Failed to add ndp netevent handler");
		return -1;
	}
	return 0;
}

static const char *ntop(const struct in6_addr *a, char *buf)
{
	return inet_ntop(AF_INET6, a, buf, INET6_ADDRSTRLEN);
}

static void close_sockets(struct interface *iface)
{
	if (iface->ndp_ping_fd >= 0) {
		close(iface->ndp_ping_fd);
		iface->ndp_ping_fd = -1;
	}
	if (iface->ndp_event.sloop_rec.fd >= 0) {
		telsid_deregister(&iface->ndp_event);
		close(iface->ndp_event.sloop_rec.fd);
		iface->ndp_event.sloop_rec.fd = -1;
	}
}

// Errors by which a kernel says it lacks a socket type or option (a
// user-space kernel may): the proxy then goes on without that piece.
static bool lacking(int err)
{
	return err == EAFNOSUPPORT || err == ESOCKTNOSUPPORT || err == EPROTONOSUPPORT ||
	       err == ENOPROTOOPT || err == EOPNOTSUPP || err == EINVAL;
}

static int open_ping_socket(const struct interface *iface)
{
	int fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
	if (fd < 0) {
		syslog(LOG_ERR, "socket(AF_INET6): %m");
		return -1;
	}
	const char *what = nullptr; // the option that failed
	int offset = 2, hops = 255;
	struct icmp6_filter filt;
	ICMP6_FILTER_SETBLOCKALL(&filt);
	if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface->ifname, strlen(iface->ifname)) < 0)
		what = "SO_BINDTODEVICE";
	// ICMPv6 sockets take the checksum offset at the raw level; a kernel
	// without the option computes ICMPv6 checksums itself.
	else if (setsockopt(fd, IPPROTO_RAW, IPV6_CHECKSUM, &offset, sizeof(offset)) < 0 &&
	         errno != ENOPROTOOPT && errno != EOPNOTSUPP)
		what = "IPV6_CHECKSUM";
	else if (setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) < 0)
		what = "IPV6_MULTICAST_HOPS";
	else if (setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof(hops)) < 0)
		what = "IPV6_UNICAST_HOPS";
	// The socket only sends.
	else if (setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filt, sizeof(filt)) < 0)
		what = "ICMP6_FILTER";
	if (what) {
		syslog(LOG_ERR, "setsockopt(%s): %m", what);
		close(fd);
		return -1;
	}
	return fd;
}

// The solicitation socket; -1 on failure, -2 when the kernel has no packet
// sockets.
static int open_packet_socket(const struct interface *iface)
{
	int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IPV6));
	if (fd < 0) {
		int err = errno;
		syslog(LOG_ERR, "socket(AF_PACKET): %m");
		return lacking(err) ? -2 : -1;
	}
	struct sock_fprog prog = {NDP_NS_FILTER_LEN, const_cast<sock_filter *>(ndp_ns_filter)};
	if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof(prog)) < 0) {
		syslog(LOG_ERR, "setsockopt(SO_ATTACH_FILTER): %m");
		// The handler checks every packet itself as well.
		if (!lacking(errno)) {
			close(fd);
			return -1;
		}
	}
	struct sockaddr_ll ll = {};
	ll.sll_family = AF_PACKET;
	ll.sll_protocol = htons(ETH_P_IPV6);
	ll.sll_ifindex = iface->ifindex;
	if (bind(fd, reinterpret_cast<sockaddr *>(&ll), sizeof(ll)) < 0) {
		syslog(LOG_ERR, "bind(): %m");
		close(fd);
		return -1;
	}
	struct packet_mreq mreq = {};
	mreq.mr_ifindex = iface->ifindex;
	mreq.mr_type = PACKET_MR_ALLMULTI;
	if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) < 0) {
		syslog(LOG_ERR, "setsockopt(PACKET_ADD_MEMBERSHIP): %m");
		if (!lacking(errno)) {
			close(fd);
			return -1;
		}
	}
	return fd;
}

// The kernel's proxy_ndp switch of the device; -1 when it cannot be opened,
// -2 when the device exists but its kernel has no such switch.
static int open_proxy_ndp(const struct interface *iface)
{
	if (!iface->ifname || !ifname_valid(iface->ifname))
		return -1;
	char path[64];
	snprintf(path, sizeof(path), "/proc/sys/net/ipv6/conf/%s/proxy_ndp", iface->ifname);
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0 && errno == ENOENT && if_nametoindex(iface->ifname) > 0)
		return -2;
	return fd;
}

static void write_proxy_ndp(int fd, const char *value)
{
	if (fd >= 0 && write(fd, value, strlen(value)) < 0)
		syslog(LOG_ERR, "Failed to write proxy_ndp: %m");
}

int ndp_setup_interface(struct interface *iface, bool enable)
{
	bool active = enable && iface->ndp == MODE_RELAY;
	int procfd = open_proxy_ndp(iface);
	if (procfd == -1) {
		close_sockets(iface);
		return -1;
	}
	if (procfd == -2 && active)
		syslog(LOG_WARNING, "No proxy_ndp setting for %s, proxying without it",
		       iface->ifname);
	// Either socket marks an interface that was proxying: the packet
	// socket may be missing where the kernel lacks packet sockets.
	bool existed = iface->ndp_event.sloop_rec.fd >= 0 || iface->ndp_ping_fd >= 0;
	close_sockets(iface);

	if (!active) {
		if (existed) {
			write_proxy_ndp(procfd, "0\n");
			// The proxy entries come back as events and are removed.
			netlink_dump_neigh_table(true);
		}
		if (procfd >= 0)
			close(procfd);
		return 0;
	}

	write_proxy_ndp(procfd, "1\n");
	if (procfd >= 0)
		close(procfd);
	iface->ndp_ping_fd = open_ping_socket(iface);
	if (iface->ndp_ping_fd < 0)
		return -1;
	int fd = open_packet_socket(iface);
	if (fd == -1) {
		close_sockets(iface);
		return -1;
	}
	if (fd >= 0) {
		iface->ndp_event.sloop_rec.fd = fd;
		iface->ndp_event.handle_dgram = ndp_handle_ns;
		iface->ndp_event.handle_error = nullptr;
		iface->ndp_event.recv_msgs = nullptr;
		if (telsid_register(&iface->ndp_event)) {
			close_sockets(iface);
			return -1;
		}
	}
	if (!existed)
		netlink_dump_neigh_table(false); // learn the neighbours already there
	return 0;
}

static void ping_target(struct interface *c, const struct in6_addr *target)
{
	char buf[INET6_ADDRSTRLEN];
	if (telsid_logs(LOG_DEBUG))
		syslog(LOG_DEBUG, "Pinging for %s on %s", ntop(target, buf), c->name);
	struct icmp6_hdr echo = {};
	echo.icmp6_type = ICMP6_ECHO_REQUEST;
	struct sockaddr_in6 dest = {};
	dest.sin6_family = AF_INET6;
	dest.sin6_addr = *target;
	struct iovec iov = {&echo, 8};
	// The route sends the echo out of c, whatever the routing table says.
	netlink_setup_route(target, 128, c->ifindex, nullptr, NDP_PING_METRIC, true);
	if (c->ndp_ping_fd >= 0)
		telsid_send(c->ndp_ping_fd, &dest, &iov, 1, c);
	netlink_setup_route(target, 128, c->ifindex, nullptr, NDP_PING_METRIC, false);
}

static void send_advert(struct interface *iface, const struct in6_addr *to,
                        const struct in6_addr *target)
{
	struct {
		struct nd_neighbor_advert na;
		struct nd_opt_hdr opt;
		uint8_t mac[6];
	} __attribute__((packed)) adv = {};
	static_assert(sizeof(adv) == 32);
	adv.na.nd_na_type = ND_NEIGHBOR_ADVERT;
	adv.na.nd_na_flags_reserved = htonl(0x40000000); // solicited
	adv.na.nd_na_target = *target;
	adv.opt.nd_opt_type = ND_OPT_TARGET_LINKADDR;
	adv.opt.nd_opt_len = 1;
	if (telsid_get_mac(iface, adv.mac))
		return;
	struct sockaddr_in6 dest = {};
	dest.sin6_family = AF_INET6;
	dest.sin6_addr = *to;
	struct iovec iov = {&adv, sizeof(adv)};
	if (iface->ndp_ping_fd >= 0)
		telsid_send(iface->ndp_ping_fd, &dest, &iov, 1, iface);
}

void ndp_handle_ns(void *addr, void *data, size_t len, struct interface *iface, void *)
{
	// 40 bytes of IPv6 header and 24 of solicitation; the filter's test is
	// repeated for a kernel that could not attach it.
	if (len < 64)
		return;
	const uint8_t *p = static_cast<const uint8_t *>(data);
	struct ip6_hdr ip6;
	struct nd_neighbor_solicit ns;
	memcpy(&ip6, p, sizeof(ip6));
	memcpy(&ns, p + sizeof(ip6), sizeof(ns));
	if (ip6.ip6_nxt != IPPROTO_ICMPV6 || ns.nd_ns_type != ND_NEIGHBOR_SOLICIT)
		return;
	bool dad = IN6_IS_ADDR_UNSPECIFIED(&ip6.ip6_src);
	if (iface->ndp != MODE_RELAY || (iface->external && !dad))
		return;
	const struct in6_addr *target = &ns.nd_ns_target;
	if (IN6_IS_ADDR_LINKLOCAL(target) || IN6_IS_ADDR_LOOPBACK(target) ||
	    IN6_IS_ADDR_MULTICAST(target))
		return;
	char buf[INET6_ADDRSTRLEN];
	if (telsid_logs(LOG_DEBUG))
		syslog(LOG_DEBUG, "Got a NS for %s on %s", ntop(target, buf), iface->name);
	const struct sockaddr_ll *ll = static_cast<const sockaddr_ll *>(addr);
	uint8_t mac[6];
	if (ll->sll_halen == 6 && !telsid_get_mac(iface, mac) && !memcmp(ll->sll_addr, mac, 6))
		return; // our own solicitation

	struct interface *c, *tmp;
	avl_for_each_element_safe(&interfaces, c, avl, tmp)
	{
		if (c == iface || c->ndp != MODE_RELAY || (c->external && !dad))
			continue;
		ping_target(c, target);
	}

	if (IN6_IS_ADDR_MULTICAST(&ip6.ip6_dst) || !IN6_IS_ADDR_LINKLOCAL(&ip6.ip6_src))
		return;
	if (netlink_get_interface_proxy_neigh(iface->ifindex, target) == 1) {
		if (telsid_logs(LOG_DEBUG))
			syslog(LOG_DEBUG, "Answering NS to %s on %s", ntop(&ip6.ip6_src, buf),
			       iface->ifname);
		send_advert(iface, &ip6.ip6_src, target);
	}
}

// Mirrors an address of interface i as proxy entries on the other relay
// interfaces, or removes them.
static void relay_proxy(const struct in6_addr *addr, const struct interface *i, bool add)
{
	char buf[INET6_ADDRSTRLEN];
	struct interface *c;
	avl_for_each_element(&interfaces, c, avl)
	{
		if (c == i || c->ndp != MODE_RELAY)
			continue;
		int r = netlink_setup_proxy_neigh(addr, c->ifindex, add);
		if (r && add)
			syslog(LOG_ERR, "Failed to add proxy neighbour entry %s on %s",
			       ntop(addr, buf), c->name);
		else if (!r && telsid_logs(LOG_DEBUG))
			syslog(LOG_DEBUG, "%s proxy neighbour entry %s on %s",
			       add ? "Added" : "Deleted", ntop(addr, buf), c->name);
	}
}

static void learn_route(const struct in6_addr *addr, const struct interface *i, bool add)
{
	char buf[INET6_ADDRSTRLEN];
	if (telsid_logs(LOG_DEBUG))
		syslog(LOG_DEBUG, "%s about %s%s on %s", add ? "Learning" : "Forgetting",
		       i->learn_routes ? "proxy routing for " : "", ntop(addr, buf), i->name);
	if (i->learn_routes)
		netlink_setup_route(addr, 128, i->ifindex, nullptr, NDP_LEARNT_METRIC, add);
}

void ndp_netevent(unsigned long event, struct netevent_handler_info *info)
{
	struct interface *iface = info->iface;
	if (!iface || iface->ndp == MODE_DISABLED)
		return;
	bool add = event == NETEV_ADDR6_ADD || event == NETEV_NEIGH6_ADD;
	switch (event) {
	case NETEV_ADDR6_DEL:
		netlink_dump_neigh_table(false);
		[[fallthrough]];
	case NETEV_ADDR6_ADD:
		relay_proxy(&info->addr.in6, iface, add);
		break;
	case NETEV_NEIGH6_ADD:
	case NETEV_NEIGH6_DEL: {
		const struct in6_addr *dst = &info->neigh.dst.in6;
		if (info->neigh.flags & NTF_PROXY) {
			// A proxy entry seen in a dump: drop it; the neighbour dump
			// re-creates those still wanted (a host may have moved).
			if (add) {
				netlink_setup_proxy_neigh(dst, iface->ifindex, false);
				learn_route(dst, iface, false);
				netlink_dump_neigh_table(false);
			}
			break;
		}
		if (add && !(info->neigh.state & NDP_NEIGH_STATES))
			break;
		relay_proxy(dst, iface, add);
		learn_route(dst, iface, add);
		if (!add)
			netlink_dump_neigh_table(false);
		break;
	}
	default:
		break;
	}
}
