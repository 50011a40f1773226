// Router advertisements: periodic and solicited RAs built from the
// interface's settings and its current addresses, and RS/RA relaying.
#include "telsid.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/icmp6.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static FILE *fp_route;
static void router_netevent_cb(unsigned long event, struct netevent_handler_info *info);
static struct netevent_handler router_netevent_handler = {{}, router_netevent_cb};

static const in6_addr all_nodes = {{{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
static const in6_addr all_routers = {{{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}}};

enum {
	OPT_RECURSIVE_DNS = 25,
	OPT_DNS_SEARCH = 31,
	OPT_ROUTE_INFO = 24,
	OPT_RTR_ADV_INTERVAL = 7,
};

struct nd_opt_slla {
	uint8_t type, len;
	uint8_t addr[6];
};
struct nd_opt_route_info {
	uint8_t type, len, prefix_len, flags;
	uint32_t lifetime;
	uint32_t addr[4];
};
struct nd_opt_dns {
	uint8_t type, len;
	uint16_t pad;
	uint32_t lifetime;
};
struct nd_opt_interval {
	uint8_t type, len;
	uint16_t pad;
	uint32_t interval;
};
static_assert(sizeof(nd_opt_route_info) == 24);

static void log_addr(int prio, const char *fmt, const in6_addr *a, int p, uint32_t v,
                     const char *name)
{
	if (!telsid_logs(prio))
		return;
	char buf[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, a, buf, sizeof(buf));
	syslog(prio, fmt, buf, p, v, name);
}

int router_init(void)
{
	fp_route = fopen("/proc/net/ipv6_route", "r");
	if (!fp_route) {
		syslog(LOG_ERR, "fopen(/proc/net/ipv6_route): %m");
		return -1;
	}
	// The whole table in one read where it fits, not a kilobyte at a time.
	setvbuf(fp_route, nullptr, _IOFBF, 16384);
	if (netlink_add_netevent_handler(&router_netevent_handler) < 0) {
		syslog(LOG_ERR, "Failed to add netevent handler");
		fclose(fp_route);
		fp_route = nullptr;
		return -1;
	}
	return 0;
}

static void close_socket(struct interface *iface)
{
	for (int &fd : iface->ra_conf_fd) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
	if (iface->router_event.sloop_rec.fd >= 0) {
		telsid_deregister(&iface->router_event);
		close(iface->router_event.sloop_rec.fd);
		iface->router_event.sloop_rec.fd = -1;
	}
}

static uint64_t send_router_advert(struct interface *iface, const struct in6_addr *from);

static void trigger_router_advert(struct sloop_timeout *event)
{
	struct interface *iface = container_of(event, struct interface, timer_rs);
	uint64_t delay = send_router_advert(iface, nullptr);
	if (iface->timer_rs.cb)
		sloop_timeout_set(&iface->timer_rs, static_cast<int>(delay));
}

static void send_rs(struct interface *iface)
{
	syslog(LOG_NOTICE, "Sending RS to %s", iface->name);
	struct icmp6_hdr rs = {};
	rs.icmp6_type = ND_ROUTER_SOLICIT;
	struct sockaddr_in6 dest = {};
	dest.sin6_family = AF_INET6;
	dest.sin6_addr = all_routers;
	struct iovec iov = {&rs, 8};
	telsid_send(iface->router_event.sloop_rec.fd, &dest, &iov, 1, iface);
}

static void stop_timer(struct interface *iface)
{
	sloop_timeout_cancel(&iface->timer_rs);
	iface->timer_rs.cb = nullptr;
}

static int fail(struct interface *iface)
{
	close_socket(iface);
	return -1;
}

int router_setup_interface(struct interface *iface, bool enable)
{
	if (!fp_route) {
		close_socket(iface);
		return -1;
	}
	int fd = iface->router_event.sloop_rec.fd;
	if (!enable) {
		if (fd < 0)
			return 0;
		stop_timer(iface);
		if (!iface->master)
			send_router_advert(iface, nullptr);
		close_socket(iface);
		return 0;
	}
	if (fd >= 0) {
		stop_timer(iface);
		struct ipv6_mreq mreq = {};
		mreq.ipv6mr_interface = static_cast<unsigned>(iface->ifindex);
		mreq.ipv6mr_multiaddr = all_nodes;
		setsockopt(fd, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, &mreq, sizeof(mreq));
		mreq.ipv6mr_multiaddr = all_routers;
		setsockopt(fd, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, &mreq, sizeof(mreq));
	} else {
		fd = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
		if (fd < 0) {
			syslog(LOG_ERR, "socket(AF_INET6): %m");
			return -1;
		}
		iface->router_event.sloop_rec.fd = fd;
		int val;
		if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface->ifname,
		               strlen(iface->ifname)) < 0) {
			syslog(LOG_ERR, "setsockopt(SO_BINDTODEVICE): %m");
			return fail(iface);
		}
		// ICMPv6 sockets take the checksum offset at the raw level. A
		// kernel without the option computes ICMPv6 checksums itself.
		val = 2;
		if (setsockopt(fd, IPPROTO_RAW, IPV6_CHECKSUM, &val, sizeof(val)) < 0 &&
		    errno != ENOPROTOOPT && errno != EOPNOTSUPP) {
			syslog(LOG_ERR, "setsockopt(IPV6_CHECKSUM): %m");
			return fail(iface);
		}
		val = 255;
		if (setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &val, sizeof(val)) < 0) {
			syslog(LOG_ERR, "setsockopt(IPV6_MULTICAST_HOPS): %m");
			return fail(iface);
		}
		if (setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &val, sizeof(val)) < 0) {
			syslog(LOG_ERR, "setsockopt(IPV6_UNICAST_HOPS): %m");
			return fail(iface);
		}
		val = 1;
		if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &val, sizeof(val)) < 0) {
			syslog(LOG_ERR, "setsockopt(IPV6_RECVPKTINFO): %m");
			return fail(iface);
		}
		if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &val, sizeof(val)) < 0) {
			syslog(LOG_ERR, "setsockopt(IPV6_RECVHOPLIMIT): %m");
			return fail(iface);
		}
		val = 0;
		if (setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &val, sizeof(val)) < 0) {
			syslog(LOG_ERR, "setsockopt(IPV6_MULTICAST_LOOP): %m");
			return fail(iface);
		}
		struct icmp6_filter filt;
		ICMP6_FILTER_SETBLOCKALL(&filt);
		ICMP6_FILTER_SETPASS(ND_ROUTER_SOLICIT, &filt);
		ICMP6_FILTER_SETPASS(ND_ROUTER_ADVERT, &filt);
		if (setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filt, sizeof(filt)) < 0) {
			syslog(LOG_ERR, "setsockopt(ICMP6_FILTER): %m");
			return fail(iface);
		}
		iface->router_event.handle_dgram = router_handle_dgram;
		iface->ra_sent = 0;
		telsid_register(&iface->router_event);
	}

	struct ipv6_mreq mreq = {};
	mreq.ipv6mr_interface = static_cast<unsigned>(iface->ifindex);
	mreq.ipv6mr_multiaddr = all_routers;
	if (iface->ra == MODE_RELAY && iface->master) {
		mreq.ipv6mr_multiaddr = all_nodes;
		send_rs(iface);
	} else if (iface->ra == MODE_SERVER) {
		iface->timer_rs.cb = trigger_router_advert;
		sloop_timeout_set(&iface->timer_rs, 1000);
	}
	if (setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) < 0) {
		syslog(LOG_ERR, "setsockopt(IPV6_ADD_MEMBERSHIP): %m");
		stop_timer(iface);
		close_socket(iface);
		return -1;
	}
	return 0;
}

struct ra_intervals router_intervals(const struct interface *iface, uint32_t minvalid)
{
	int64_t maxival = iface->ra_maxinterval;
	if (static_cast<int64_t>(minvalid / 3) < maxival)
		maxival = minvalid / 3;
	maxival = std::clamp<int64_t>(maxival, 4, 1800);
	int64_t minival = iface->ra_mininterval;
	if (minival < 3)
		minival = 3;
	else if (minival > (3 * maxival) / 4)
		minival = maxival >= 9 ? maxival / 3 : maxival;
	return {static_cast<uint32_t>(maxival), static_cast<uint32_t>(minival)};
}

uint32_t router_next_delay(const struct ra_intervals *iv, uint32_t rnd, uint32_t sent)
{
	// The absolute value of the random word, without overflowing at
	// INT32_MIN.
	int32_t s = static_cast<int32_t>(rnd);
	uint32_t r =
	        s < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(s)) : static_cast<uint32_t>(s);
	uint32_t span = iv->maxival > iv->minival ? (iv->maxival - iv->minival) * 1000 : 500;
	uint32_t delay = r % span + iv->minival * 1000;
	if (sent < 2 && delay > 16000)
		delay = 16000;
	return delay;
}

uint32_t router_lifetime(const struct interface *iface, uint32_t maxival)
{
	if (iface->ra_lifetime < 0)
		return 3 * maxival;
	if (iface->ra_lifetime == 0)
		return 0;
	return std::clamp<uint32_t>(static_cast<uint32_t>(iface->ra_lifetime), maxival, 9000);
}

static bool in_ula(const in6_addr *a)
{
	return (a->s6_addr[0] & 0xfe) == 0xfc;
}

enum { CONF_HOP_LIMIT, CONF_MTU };

// A setting of the device as telsid_get_interface_config reads it, through
// a descriptor kept open: one system call per advertisement, not three. A
// descriptor that fails (the device went away) is opened afresh once.
static int read_setting(struct interface *iface, int which)
{
	static const char *const names[] = {"hop_limit", "mtu"};
	int &fd = iface->ra_conf_fd[which];
	for (int attempt = 0; attempt < 2; attempt++) {
		if (fd < 0) {
			char path[64];
			snprintf(path, sizeof(path), "/proc/sys/net/ipv6/conf/%s/%s", iface->ifname,
			         names[which]);
			fd = open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				return -1;
		}
		char buf[64];
		ssize_t len = pread(fd, buf, sizeof(buf) - 1, 0);
		if (len >= 0) {
			buf[len] = 0;
			return atoi(buf);
		}
		close(fd);
		fd = -1;
	}
	return -1;
}

// Random words for the advertisement delays, read from the system's source
// a block at a time.
static uint32_t random_word(void)
{
	static uint32_t pool[64];
	static size_t left;
	if (!left) {
		telsid_urandom(pool, sizeof(pool));
		left = sizeof(pool) / sizeof(pool[0]);
	}
	return pool[--left];
}

static uint8_t pref_bits(const struct interface *iface)
{
	if (iface->route_preference < 0)
		return 0x18;
	if (iface->route_preference > 0)
		return 0x08;
	return 0;
}

// The route table as the advertisements need it: whether a default route
// exists, and the reject routes in table order. Read again only when the
// kernel has reported a change of IPv6 routes since (or cannot tell).
struct reject_route {
	uint32_t dst[2];
	uint8_t len;
};
static struct {
	bool valid;
	uint32_t generation;
	bool default_route;
	std::vector<reject_route> rejects;
} route_table;

static void read_routes(void)
{
	route_table.default_route = false;
	route_table.rejects.clear();
	char line[512];
	rewind(fp_route);
	while (fgets(line, sizeof(line), fp_route)) {
		char ifname[16];
		if (sscanf(line,
		           "00000000000000000000000000000000 00 %*s %*s %*s %*s %*s %*s %*s %15s",
		           ifname) == 1) {
			if (strcmp(ifname, "lo"))
				route_table.default_route = true;
			continue;
		}
		uint32_t a0, a1, flags;
		uint8_t len;
		int n = 0;
		if (sscanf(line,
		           "%8x%8x%*8x%*8x %hhx %*s %*s 00000000000000000000000000000000 %*s %*s "
		           "%*s %x "
		           "lo%n",
		           &a0, &a1, &len, &flags, &n) == 4 &&
		    n > 0 && len > 0 && (flags & 0x200) && (flags & 0x200000))
			route_table.rejects.push_back({{htonl(a0), htonl(a1)}, len});
	}
}

// Whether a default route exists; marks the addresses' prefixes covered by
// reject routes.
static bool scan_routes(std::vector<telsid_ipaddr> &addrs)
{
	uint32_t generation;
	bool known = netlink_route_generation(&generation);
	if (!known || !route_table.valid || generation != route_table.generation) {
		read_routes();
		route_table.valid = known;
		route_table.generation = generation;
	}
	for (const auto &r : route_table.rejects) {
		for (auto &a : addrs) {
			if (a.prefix <= 64 && a.prefix >= r.len &&
			    !telsid_bmemcmp(&a.addr, r.dst, r.len)) {
				a.dprefix = r.len;
				break;
			}
		}
	}
	return route_table.default_route;
}

static size_t resolver_search(uint8_t *buf, size_t len)
{
	struct __res_state res = {};
	if (res_ninit(&res))
		return 0;
	int r = -1;
	if (res.dnsrch[0] && res.dnsrch[0][0])
		r = dn_comp(res.dnsrch[0], buf, static_cast<int>(len), nullptr, nullptr);
	res_nclose(&res);
	return r > 0 ? static_cast<size_t>(r) : 0;
}

static uint64_t send_router_advert(struct interface *iface, const struct in6_addr *from)
{
	time_t now = telsid_time();
	struct nd_router_advert adv = {};
	adv.nd_ra_type = ND_ROUTER_ADVERT;
	int hlim = static_cast<int>(iface->ra_hoplimit);
	if (!hlim)
		hlim = read_setting(iface, CONF_HOP_LIMIT);
	adv.nd_ra_curhoplimit = hlim > 0 ? static_cast<uint8_t>(std::min(hlim, 255)) : 0;
	adv.nd_ra_flags_reserved = static_cast<uint8_t>(iface->ra_flags | pref_bits(iface));
	adv.nd_ra_reachable = htonl(iface->ra_reachabletime);
	adv.nd_ra_retransmit = htonl(iface->ra_retranstime);

	struct nd_opt_slla slla = {ND_OPT_SOURCE_LINKADDR, 1, {}};
	telsid_get_mac(iface, slla.addr);

	struct nd_opt_mtu mtu = {};
	mtu.nd_opt_mtu_type = ND_OPT_MTU;
	mtu.nd_opt_mtu_len = 1;
	int64_t mtuval = iface->ra_mtu;
	if (!mtuval)
		mtuval = read_setting(iface, CONF_MTU);
	if (mtuval < 1280)
		mtuval = 1280;
	mtu.nd_opt_mtu_mtu = htonl(static_cast<uint32_t>(std::min<int64_t>(mtuval, UINT32_MAX)));

	// Kept from one advertisement to the next: no allocations once warm.
	static std::vector<telsid_ipaddr> addrs;
	addrs.clear();
	bool default_route = false, public_prefix = false;
	uint32_t minvalid = UINT32_MAX;
	static std::vector<nd_opt_prefix_info> pfxs;
	pfxs.clear();
	bool shutdown = !iface->timer_rs.cb;
	if (!shutdown) {
		addrs.assign(iface->addr6, iface->addr6 + iface->addr6_len);
		for (auto &a : addrs)
			a.dprefix = 0;
		if (iface->default_router == 0) {
			default_route = scan_routes(addrs);
		} else {
			default_route = true;
			public_prefix = iface->default_router >= 2;
		}
		for (auto &a : addrs) {
			if (a.prefix > 96 || a.valid <= static_cast<uint32_t>(now)) {
				log_addr(LOG_INFO,
				         "Address %s (prefix %d, valid %u) not suitable as RA "
				         "prefix on %s",
				         &a.addr.in6, a.prefix, a.valid, iface->name);
				continue;
			}
			if (telsid_prefix_filtered(iface, &a)) {
				char buf[INET6_ADDRSTRLEN];
				inet_ntop(AF_INET6, &a.addr.in6, buf, sizeof(buf));
				syslog(LOG_INFO, "Address %s filtered out as RA prefix on %s", buf,
				       iface->name);
				continue;
			}
			nd_opt_prefix_info *p = nullptr;
			for (auto &o : pfxs) {
				if (o.nd_opt_pi_prefix_len == a.prefix &&
				    !telsid_bmemcmp(&o.nd_opt_pi_prefix, &a.addr.in6, a.prefix)) {
					p = &o;
					break;
				}
			}
			if (!p) {
				try {
					pfxs.push_back({});
				} catch (...) {
					syslog(LOG_ERR, "Realloc failed for RA prefix option on %s",
					       iface->name);
					continue;
				}
				p = &pfxs.back();
			}
			uint32_t pref = 0, valid;
			if (a.preferred > static_cast<uint32_t>(now)) {
				pref = a.preferred == TELSID_INFINITE
				               ? TELSID_INFINITE
				               : a.preferred - static_cast<uint32_t>(now);
				if (iface->ra_useleasetime && pref > iface->preferred_lifetime)
					pref = iface->preferred_lifetime;
			}
			valid = a.valid == TELSID_INFINITE ? TELSID_INFINITE
			                                   : a.valid - static_cast<uint32_t>(now);
			if (iface->ra_useleasetime && valid > iface->dhcpv4_leasetime)
				valid = iface->dhcpv4_leasetime;
			if (valid < minvalid)
				minvalid = valid;
			if (!in_ula(&a.addr.in6) || iface->default_router)
				public_prefix = true;
			memset(p, 0, sizeof(*p));
			p->nd_opt_pi_type = ND_OPT_PREFIX_INFORMATION;
			p->nd_opt_pi_len = 4;
			if (iface->ra_advrouter)
				p->nd_opt_pi_prefix = a.addr.in6;
			else
				telsid_bmemcpy(&p->nd_opt_pi_prefix, &a.addr.in6, a.prefix);
			p->nd_opt_pi_prefix_len = a.prefix < 64 ? 64 : a.prefix;
			uint8_t flags = 0;
			if (!iface->ra_not_onlink)
				flags |= ND_OPT_PI_FLAG_ONLINK;
			if (iface->ra_slaac && a.prefix <= 64)
				flags |= ND_OPT_PI_FLAG_AUTO;
			if (iface->ra_advrouter)
				flags |= ND_OPT_PI_FLAG_RADDR;
			p->nd_opt_pi_flags_reserved = flags;
			p->nd_opt_pi_valid_time = htonl(valid);
			p->nd_opt_pi_preferred_time = htonl(pref);
		}
	}

	struct ra_intervals iv = router_intervals(iface, minvalid);
	// Only the periodic advertisement schedules the next one.
	uint32_t delay = from ? 0 : router_next_delay(&iv, random_word(), iface->ra_sent);
	uint32_t lifetime = router_lifetime(iface, iv.maxival);

	uint32_t rl = 0;
	if (default_route && public_prefix)
		rl = lifetime;
	else if (default_route)
		syslog(LOG_WARNING,
		       "A default route is present but there is no public prefix on %s thus we "
		       "don't "
		       "announce a default route!",
		       iface->name);
	adv.nd_ra_router_lifetime = htons(static_cast<uint16_t>(rl));
	syslog(LOG_DEBUG, "Using a RA lifetime of %d seconds on %s", static_cast<int>(rl),
	       iface->name);

	// DNS servers and search list
	static std::vector<in6_addr> dns;
	dns.clear();
	uint8_t search_buf[256];
	const uint8_t *search = nullptr;
	size_t search_len = 0;
	if (iface->ra_dns) {
		if (iface->dns_cnt) {
			dns.assign(iface->dns, iface->dns + iface->dns_cnt);
		} else {
			in6_addr own;
			if (!telsid_get_interface_dns_addr(iface, &own))
				dns.push_back(own);
		}
		if (iface->search_len) {
			search = iface->search;
			search_len = iface->search_len;
		} else {
			search_len = resolver_search(search_buf, sizeof(search_buf));
			if (search_len)
				search = search_buf;
		}
	}
	struct nd_opt_dns dns_hdr = {OPT_RECURSIVE_DNS, static_cast<uint8_t>(1 + 2 * dns.size()), 0,
	                             htonl(lifetime)};
	size_t search_padded = (search_len + 7) & ~static_cast<size_t>(7);
	static std::vector<uint8_t> search_opt;
	search_opt.clear();
	if (search) {
		search_opt.assign(8 + search_padded + 8, 0);
		search_opt[0] = OPT_DNS_SEARCH;
		search_opt[1] = static_cast<uint8_t>(search_opt.size() / 8);
		uint32_t lt = htonl(lifetime);
		memcpy(&search_opt[4], &lt, 4);
		memcpy(&search_opt[8], search, search_len);
	}

	static std::vector<nd_opt_route_info> routes;
	routes.clear();
	for (auto &a : addrs) {
		if (a.dprefix == 0 || a.dprefix >= 64 || a.valid <= static_cast<uint32_t>(now)) {
			log_addr(LOG_INFO,
			         "Address %s (dprefix %d, valid %u) not suitable as RA route on %s",
			         &a.addr.in6, a.dprefix, a.valid, iface->name);
			continue;
		}
		if (telsid_prefix_filtered(iface, &a)) {
			char buf[INET6_ADDRSTRLEN];
			inet_ntop(AF_INET6, &a.addr.in6, buf, sizeof(buf));
			syslog(LOG_INFO, "Address %s filtered out as RA route on %s", buf,
			       iface->name);
			continue;
		}
		nd_opt_route_info r = {};
		r.type = OPT_ROUTE_INFO;
		r.len = 3;
		r.prefix_len = a.dprefix;
		r.flags = pref_bits(iface);
		uint32_t valid = a.valid == TELSID_INFINITE ? TELSID_INFINITE
		                                            : a.valid - static_cast<uint32_t>(now);
		r.lifetime = htonl(std::min(valid, lifetime));
		telsid_bmemcpy(r.addr, &a.addr.in6, a.dprefix);
		try {
			routes.push_back(r);
		} catch (...) {
			syslog(LOG_ERR, "Realloc failed for RA route option on %s", iface->name);
		}
	}

	struct nd_opt_interval adv_interval = {OPT_RTR_ADV_INTERVAL, 1, 0,
	                                       htonl(iv.maxival * 1000)};

	static std::vector<iovec> iov;
	iov.clear();
	iov.push_back({&adv, sizeof(adv)});
	iov.push_back({&slla, sizeof(slla)});
	iov.push_back({&mtu, sizeof(mtu)});
	if (!pfxs.empty())
		iov.push_back({pfxs.data(), pfxs.size() * sizeof(pfxs[0])});
	if (!routes.empty())
		iov.push_back({routes.data(), routes.size() * sizeof(routes[0])});
	if (!dns.empty()) {
		iov.push_back({&dns_hdr, sizeof(dns_hdr)});
		iov.push_back({dns.data(), dns.size() * sizeof(dns[0])});
	}
	if (!search_opt.empty())
		iov.push_back({search_opt.data(), search_opt.size()});
	iov.push_back({&adv_interval, sizeof(adv_interval)});

	struct sockaddr_in6 dest = {};
	dest.sin6_family = AF_INET6;
	dest.sin6_addr = from && !IN6_IS_ADDR_UNSPECIFIED(from) ? *from : all_nodes;
	syslog(LOG_NOTICE, "Sending a RA on %s", iface->name);
	if (telsid_send(iface->router_event.sloop_rec.fd, &dest, iov.data(), iov.size(), iface) > 0)
		iface->ra_sent++;
	return delay;
}

bool router_rs_valid(const uint8_t *data, size_t len, const struct in6_addr *src)
{
	if (len < 8 || data[1] != 0)
		return false;
	size_t off;
	if (data[0] == ND_ROUTER_SOLICIT)
		off = 8;
	else if (data[0] == ND_ROUTER_ADVERT && len >= 16 && IN6_IS_ADDR_LINKLOCAL(src))
		off = 16;
	else
		return false;
	bool slla = false;
	while (len - off >= 8) {
		uint8_t l = data[off + 1];
		if (l == 0 || static_cast<size_t>(l) * 8 > len - off)
			return false;
		if (data[off] == ND_OPT_SOURCE_LINKADDR)
			slla = true;
		off += static_cast<size_t>(l) * 8;
	}
	if (off != len)
		return false;
	if (data[0] == ND_ROUTER_SOLICIT && IN6_IS_ADDR_UNSPECIFIED(src) && slla)
		return false;
	return true;
}

static void forward_router_advertisement(uint8_t *data, size_t len)
{
	uint8_t *mac_ptr = nullptr;
	uint8_t *dns_ptr = nullptr;
	size_t dns_count = 0;
	data[5] |= 0x04; // proxy flag
	for (size_t off = 16; off + 8 <= len;) {
		uint8_t l = data[off + 1];
		if (data[off] == ND_OPT_SOURCE_LINKADDR)
			mac_ptr = data + off + 2;
		else if (data[off] == OPT_RECURSIVE_DNS && l >= 2) {
			dns_ptr = data + off + 8;
			dns_count = (l - 1) / 2;
		}
		off += static_cast<size_t>(l) * 8;
	}
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ra != MODE_RELAY || iface->master)
			continue;
		if (mac_ptr)
			telsid_get_mac(iface, mac_ptr);
		if (iface->always_rewrite_dns && dns_ptr && dns_count > 0) {
			std::vector<in6_addr> servers(iface->dns, iface->dns + iface->dns_cnt);
			if (servers.empty()) {
				in6_addr own;
				if (telsid_get_interface_dns_addr(iface, &own))
					continue;
				servers.push_back(own);
			}
			for (size_t i = 0; i < dns_count; i++) {
				const in6_addr &s = servers[std::min(i, servers.size() - 1)];
				memcpy(dns_ptr + 16 * i, &s, 16);
			}
		}
		syslog(LOG_NOTICE, "Forward a RA on %s", iface->name);
		struct sockaddr_in6 dest = {};
		dest.sin6_family = AF_INET6;
		dest.sin6_addr = all_nodes;
		struct iovec iov = {data, len};
		telsid_send(iface->router_event.sloop_rec.fd, &dest, &iov, 1, iface);
	}
}

void router_handle_dgram(void *addr, void *data, size_t len, struct interface *iface, void *)
{
	auto *from = static_cast<struct sockaddr_in6 *>(addr);
	auto *p = static_cast<uint8_t *>(data);
	if (!iface || !router_rs_valid(p, len, &from->sin6_addr))
		return;
	bool rs = p[0] == ND_ROUTER_SOLICIT;
	if (iface->ra == MODE_SERVER) {
		if (rs && !iface->master)
			send_router_advert(iface, &from->sin6_addr);
		return;
	}
	if (iface->ra != MODE_RELAY)
		return;
	if (rs) {
		if (iface->master)
			return;
		struct interface *c;
		avl_for_each_element(&interfaces, c, avl)
		{
			if (c->master && c->ra == MODE_RELAY && c->router_event.sloop_rec.fd >= 0)
				send_rs(c);
		}
		return;
	}
	if (!iface->master)
		return;
	syslog(LOG_NOTICE, "Got a RA on %s", iface->name);
	forward_router_advertisement(p, len);
}

static void rearm(struct interface *iface)
{
	if (iface->ra == MODE_SERVER && !iface->master && iface->timer_rs.cb)
		sloop_timeout_set(&iface->timer_rs, 1000);
}

static void router_netevent_cb(unsigned long event, struct netevent_handler_info *info)
{
	struct interface *iface;
	switch (event) {
	case NETEV_ADDR6LIST_CHANGE:
		if (info->iface)
			rearm(info->iface);
		break;
	case NETEV_ROUTE6_ADD:
	case NETEV_ROUTE6_DEL:
		if (info->rt.dst_len == 0) {
			avl_for_each_element(&interfaces, iface, avl) rearm(iface);
		}
		break;
	case NETEV_IFINDEX_CHANGE:
		if (info->iface) {
			stop_timer(info->iface);
			close_socket(info->iface);
		}
		break;
	default:
		break;
	}
}
