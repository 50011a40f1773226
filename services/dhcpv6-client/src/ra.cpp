#include "ra.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "client.h"
#include "script.h"
#include "state.h"
#include "wire.h"

namespace
{

int sock = -1;
int rtnl = -1;
int if_index;
char if_name[IF_NAMESIZE];
bool is_ptp;
bool carrier;
bool first_link_seen;
bool ra_flag;
in6_addr ifid;
bool have_ifid;
unsigned ra_options;
unsigned ra_holdoff;
int hoplimit, mtu, reachable, retransmit;
int rs_attempt;
uint8_t mac[6];
bool have_mac;

void on_alarm(int)
{
	signal_alrm = 1;
}

void close_all()
{
	if (sock >= 0)
		close(sock);
	if (rtnl >= 0)
		close(rtnl);
	sock = rtnl = -1;
}

// Asynchronous notification where the kernel offers it; the receive waits
// also poll these sockets, so a kernel without it still gets every RA.
void make_async(int fd)
{
	fcntl(fd, F_SETOWN, getpid());
	int fl = fcntl(fd, F_GETFL);
	if (fcntl(fd, F_SETFL, fl | O_NONBLOCK | O_ASYNC) < 0)
		fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

int16_t preference_metric(uint8_t flags, bool *reserved)
{
	switch ((flags >> 3) & 3) {
	case 1:
		return 384;
	case 3:
		return 640;
	case 2:
		if (reserved)
			*reserved = true;
		return 512;
	default:
		return 512;
	}
}

// RDNSS and DNSSL lifetimes are capped at the router lifetime before the
// merge as well as after it: capping only afterwards would make every
// repeated advertisement look like a change.
uint32_t capped(uint32_t v, uint32_t router_lifetime)
{
	return (ra_options & RA_RDNSS_DEFAULT_LIFETIME) && v > router_lifetime ? router_lifetime
	                                                                       : v;
}

bool bad_target(const in6_addr &a)
{
	return IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_MULTICAST(&a);
}

void learn_ifid()
{
	int s = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
	if (s < 0)
		return;
	sockaddr_in6 dst = {};
	dst.sin6_family = AF_INET6;
	inet_pton(AF_INET6, "ff02::2", &dst.sin6_addr);
	dst.sin6_scope_id = static_cast<uint32_t>(if_index);
	sockaddr_in6 local = {};
	socklen_t sl = sizeof(local);
	if (!connect(s, reinterpret_cast<sockaddr *>(&dst), sizeof(dst)) &&
	    !getsockname(s, reinterpret_cast<sockaddr *>(&local), &sl) &&
	    !IN6_IS_ADDR_UNSPECIFIED(&local.sin6_addr)) {
		ifid = local.sin6_addr;
		have_ifid = true;
	}
	close(s);
}

void link_message(const nlmsghdr *nh)
{
	if (nh->nlmsg_type != RTM_NEWLINK || nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
		return;
	const ifinfomsg *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(nh));
	if (ifi->ifi_index != if_index)
		return;
	int alen = static_cast<int>(nh->nlmsg_len - NLMSG_LENGTH(sizeof(*ifi)));
	for (const rtattr *rta = IFLA_RTA(ifi); RTA_OK(rta, alen); rta = RTA_NEXT(rta, alen))
		if (rta->rta_type == IFLA_ADDRESS && RTA_PAYLOAD(rta) >= 6) {
			memcpy(mac, RTA_DATA(rta), 6);
			have_mac = true;
		}
	bool up = ifi->ifi_flags & 0x10000 /* IFF_LOWER_UP */;
	if (!first_link_seen) {
		first_link_seen = true;
		carrier = up;
		return;
	}
	if (up == carrier)
		return;
	carrier = up;
	syslog(LOG_NOTICE, "carrier => %i event on %s", up ? 1 : 0, if_name);
	ra_flag = false;
	signal_usr2 = 1;
	ra_restart_rs();
}

} // namespace

void ra_set_test(const in6_addr *id, bool ptp, unsigned options, unsigned holdoff)
{
	ra_options = options;
	ra_holdoff = holdoff;
	ifid = *id;
	have_ifid = true;
	is_ptp = ptp;
}

int ra_icmp_fd()
{
	return sock;
}
int ra_link_fd()
{
	return rtnl;
}
int ra_get_hoplimit()
{
	return hoplimit;
}
int ra_get_mtu()
{
	return mtu;
}
int ra_get_reachable()
{
	return reachable;
}
int ra_get_retransmit()
{
	return retransmit;
}

int ra_init(const char *ifname, const in6_addr *id, unsigned options, unsigned holdoff)
{
	snprintf(if_name, sizeof(if_name), "%s", ifname);
	ra_options = options;
	ra_holdoff = holdoff;
	if (id && !IN6_IS_ADDR_UNSPECIFIED(id)) {
		ifid = *id;
		have_ifid = true;
	}
	sock = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
	if (sock < 0)
		goto fail;
	{
		ifreq ifr = {};
		snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
		if (ioctl(sock, SIOCGIFFLAGS, &ifr) < 0)
			goto fail;
		is_ptp = ifr.ifr_flags & IFF_POINTOPOINT;
		if (ioctl(sock, SIOCGIFINDEX, &ifr) < 0)
			goto fail;
		if_index = ifr.ifr_ifindex;

		icmp6_filter filt;
		ICMP6_FILTER_SETBLOCKALL(&filt);
		ICMP6_FILTER_SETPASS(ND_ROUTER_ADVERT, &filt);
		if (setsockopt(sock, IPPROTO_ICMPV6, ICMP6_FILTER, &filt, sizeof(filt)) < 0)
			goto fail;
		ipv6_mreq mreq = {};
		inet_pton(AF_INET6, "ff02::1", &mreq.ipv6mr_multiaddr);
		mreq.ipv6mr_interface = static_cast<unsigned>(if_index);
		if (setsockopt(sock, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) < 0 &&
		    errno != EADDRINUSE)
			goto fail;
		// ICMPv6 sockets always carry their checksum at offset 2; kernels
		// that refuse to be told so are not an error
		int val = 2;
		setsockopt(sock, IPPROTO_RAW, IPV6_CHECKSUM, &val, sizeof(val));
		val = 255;
		if (setsockopt(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &val, sizeof(val)) < 0)
			goto fail;
		val = 1;
		if (setsockopt(sock, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &val, sizeof(val)) < 0)
			goto fail;
		if (setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, ifname,
		               static_cast<socklen_t>(strlen(ifname))) < 0)
			goto fail;
		make_async(sock);

		rtnl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
		if (rtnl < 0)
			goto fail;
		sockaddr_nl nl = {};
		nl.nl_family = AF_NETLINK;
		nl.nl_groups = RTMGRP_LINK;
		if (bind(rtnl, reinterpret_cast<sockaddr *>(&nl), sizeof(nl)) < 0)
			goto fail;
		make_async(rtnl);
		struct {
			nlmsghdr nh;
			ifinfomsg ifi;
		} req = {};
		req.nh.nlmsg_len = sizeof(req);
		req.nh.nlmsg_type = RTM_GETLINK;
		req.nh.nlmsg_flags = NLM_F_REQUEST;
		req.nh.nlmsg_seq = 1;
		req.ifi.ifi_family = AF_UNSPEC;
		req.ifi.ifi_index = if_index;
		sockaddr_nl kernel = {};
		kernel.nl_family = AF_NETLINK;
		if (sendto(rtnl, &req, sizeof(req), 0, reinterpret_cast<sockaddr *>(&kernel),
		           sizeof(kernel)) < 0)
			goto fail;
		pollfd pfd = {rtnl, POLLIN, 0};
		poll(&pfd, 1, 1000);
		ra_link_check();
	}
	{
		struct sigaction sa = {};
		sa.sa_handler = on_alarm;
		sigaction(SIGALRM, &sa, nullptr);
	}
	ra_send_rs();
	return 0;
fail:
	int saved = errno;
	close_all();
	errno = saved;
	return -1;
}

void ra_restart_rs()
{
	alarm(0);
	signal_alrm = 0;
	rs_attempt = 0;
	ra_send_rs();
}

void ra_send_rs()
{
	if (sock < 0)
		return;
	uint8_t rs[16] = {ND_ROUTER_SOLICIT, 0};
	size_t len = 8;
	if (have_mac && !(rs_attempt % 2)) {
		rs[8] = ND_OPT_SOURCE_LINKADDR;
		rs[9] = 1;
		memcpy(rs + 10, mac, 6);
		len = 16;
	}
	sockaddr_in6 dst = {};
	dst.sin6_family = AF_INET6;
	inet_pton(AF_INET6, "ff02::2", &dst.sin6_addr);
	dst.sin6_scope_id = static_cast<uint32_t>(if_index);
	if (sendto(sock, rs, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&dst), sizeof(dst)) <
	    0)
		syslog(LOG_ERR, "Failed to send RS (%s)", strerror(errno));
	if (++rs_attempt <= 3)
		alarm(4);
}

bool ra_parse(const uint8_t *data, size_t len, const in6_addr *src, int hlim)
{
	// an advertisement has a 16-byte header: anything shorter is not one
	if (!have_ifid || hlim != 255 || len < 16 || data[0] != ND_ROUTER_ADVERT || data[1] != 0 ||
	    !IN6_IS_ADDR_LINKLOCAL(src))
		return false;
	for (size_t off = 16; off != len;) {
		if (len - off < 8 || !data[off + 1] || data[off + 1] * 8u > len - off)
			return false;
		off += data[off + 1] * 8u;
	}

	bool changed = false;
	uint16_t lifetime = get16(data + 6);
	if (lifetime > 0 && rs_attempt > 0) {
		alarm(0);
		signal_alrm = 0;
		rs_attempt = 0;
	}

	entry e = {};
	e.router = *src;
	e.priority = preference_metric(data[5], nullptr);
	e.valid = e.preferred = lifetime;
	e.t1 = e.t2 = 0;
	changed |= state_merge(STATE_RA_ROUTE, e, nullptr, 0, ra_holdoff);

	if (data[4] && data[4] != hoplimit) {
		hoplimit = data[4];
		changed = true;
	}
	uint32_t v = get32(data + 8);
	if (v >= 1 && v <= 3600000 && static_cast<int>(v) != reachable) {
		reachable = static_cast<int>(v);
		changed = true;
	}
	v = get32(data + 12);
	if (v >= 1 && v <= 60000 && static_cast<int>(v) != retransmit) {
		retransmit = static_cast<int>(v);
		changed = true;
	}

	for (size_t off = 16; off < len; off += data[off + 1] * 8u) {
		const uint8_t *o = data + off;
		unsigned units = o[1];
		entry x = {};
		if (o[0] == ND_OPT_MTU && units == 1) {
			uint32_t m = get32(o + 4);
			if (m >= 1280 && m <= 65535 && static_cast<int>(m) != mtu) {
				mtu = static_cast<int>(m);
				changed = true;
			}
		} else if (o[0] == 24 /* route information */ && units <= 3) {
			// the option's length follows its prefix length (a /0 in one
			// unit, up to /64 in two, more in three)
			unsigned plen = o[2];
			if (plen > 128 || (plen > 64 && units < 3) || (plen > 0 && units < 2))
				continue;
			bool reserved = false;
			x.priority = preference_metric(o[3], &reserved);
			if (reserved)
				continue;
			x.router = *src;
			x.length = static_cast<uint8_t>(plen);
			memcpy(&x.target, o + 8, (units - 1) * 8);
			if (bad_target(x.target))
				continue;
			x.valid = get32(o + 4);
			changed |= state_merge(STATE_RA_ROUTE, x, nullptr, 0, ra_holdoff);
		} else if (o[0] == ND_OPT_PREFIX_INFORMATION && units == 4) {
			x.length = o[2];
			x.priority = 256;
			x.valid = get32(o + 4);
			x.preferred = get32(o + 8);
			memcpy(&x.target, o + 16, 16);
			if (x.length > 128 || bad_target(x.target) || x.preferred > x.valid)
				continue;
			if ((o[3] & ND_OPT_PI_FLAG_ONLINK) && !is_ptp)
				changed |=
				        state_merge(STATE_RA_ROUTE, x, nullptr, 7200, ra_holdoff);
			if ((o[3] & ND_OPT_PI_FLAG_AUTO) && x.length == 64) {
				memcpy(x.target.s6_addr + 8, ifid.s6_addr + 8, 8);
				changed |=
				        state_merge(STATE_RA_PREFIX, x, nullptr, 7200, ra_holdoff);
			}
		} else if (o[0] == 25 && units >= 3) {
			x.router = *src;
			x.length = 128;
			x.valid = capped(get32(o + 4), lifetime);
			for (unsigned i = 0; i < (units - 1) / 2; ++i) {
				memcpy(&x.target, o + 8 + 16 * i, 16);
				changed |= state_merge(STATE_RA_DNS, x, nullptr, 0, ra_holdoff);
			}
		} else if (o[0] == 31 && units >= 2) {
			x.router = *src;
			x.valid = capped(get32(o + 4), lifetime);
			const uint8_t *end = o + units * 8;
			for (const uint8_t *p = o + 8; p < end && *p;) {
				char name[256];
				int l = dn_expand_safe(p, end, p, name, sizeof(name));
				if (l <= 0)
					break;
				p += l;
				if (!*name)
					continue;
				x.auxlen = static_cast<uint8_t>(strlen(name));
				changed |= state_merge(STATE_RA_SEARCH, x,
				                       reinterpret_cast<const uint8_t *>(name), 0,
				                       ra_holdoff);
			}
		}
	}

	if (ra_options & RA_RDNSS_DEFAULT_LIFETIME) {
		for (int s : {STATE_RA_DNS, STATE_RA_SEARCH}) {
			size_t slen;
			const uint8_t *d = state_get(s, &slen);
			size_t off = 0, next;
			entry x;
			while ((next = state_entry_next(s, off, &x, nullptr))) {
				if (!memcmp(&x.router, src, 16) && x.valid > lifetime) {
					x.valid = lifetime;
					memcpy(const_cast<uint8_t *>(d) + off, &x, sizeof(x));
				}
				off = next;
			}
		}
	}
	return changed;
}

bool ra_process()
{
	bool changed = false, first = true;
	if (sock < 0)
		return false;
	for (;;) {
		uint8_t buf[1500];
		sockaddr_in6 from;
		int hlim = 0;
		bool found;
		ssize_t n = wire_recv(sock, buf, sizeof(buf), &from, IPPROTO_IPV6, IPV6_HOPLIMIT,
		                      &hlim, sizeof(hlim), &found);
		if (n < 0)
			break;
		if (!have_ifid)
			learn_ifid();
		if (!have_ifid || hlim != 255 || n < 16 || !IN6_IS_ADDR_LINKLOCAL(&from.sin6_addr))
			continue;
		if (first) {
			state_age_all();
			first = false;
		}
		changed |= ra_parse(buf, static_cast<size_t>(n), &from.sin6_addr, hlim);
	}
	if (!first)
		state_age_all();
	return changed;
}

bool ra_link_check()
{
	bool before = carrier, seen = first_link_seen;
	if (rtnl < 0)
		return false;
	for (;;) {
		alignas(nlmsghdr) uint8_t buf[4032];
		ssize_t n = recv(rtnl, buf, sizeof(buf), MSG_DONTWAIT);
		if (n <= 0)
			break;
		size_t left = static_cast<size_t>(n);
		for (const nlmsghdr *nh = reinterpret_cast<const nlmsghdr *>(buf);
		     NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left))
			link_message(nh);
	}
	return seen && before != carrier;
}

bool ra_handle_signals()
{
	if (signal_alrm) {
		signal_alrm = 0;
		ra_send_rs();
	}
	while (signal_io) {
		signal_io = 0;
		bool updated = ra_process();
		ra_link_check();
		if (updated && (client_bound || client_allow_slaac_only >= 0)) {
			script_call("ra-updated",
			            (!ra_flag && !client_bound) ? client_script_sync_delay : 1,
			            false);
			ra_flag = true;
		}
	}
	return signal_usr1 || signal_usr2 || signal_term;
}
