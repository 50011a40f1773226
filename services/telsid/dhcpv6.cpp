// DHCPv6 server and relay: the socket of port 547 per interface, the
// server's replies and the relay between slaves and masters.
#include "dhcpv6.h"

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <resolv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

dhcpv6_send_fn dhcpv6_send = telsid_send;

bool dhcpv6_opt_next(struct dhcpv6_opt_iter *it, uint16_t *code, uint16_t *len,
                     const uint8_t **data)
{
	if (it->end - it->pos < 4)
		return false;
	uint16_t c = dhcpv6_get16(it->pos);
	uint16_t l = dhcpv6_get16(it->pos + 2);
	if (c == 0 || it->end - (it->pos + 4) < l)
		return false;
	*code = c;
	*len = l;
	*data = it->pos + 4;
	it->pos += 4 + l;
	return true;
}

void dhcpv6_server_id(const struct interface *iface, uint8_t out[14])
{
	static const uint8_t head[8] = {0, DHCPV6_OPT_SERVERID, 0, 10, 0, 3, 0, 1};
	memcpy(out, head, sizeof(head));
	memset(out + 8, 0, 6);
	telsid_get_mac(iface, out + 8);
}

static void close_socket(struct interface *iface)
{
	if (iface->dhcpv6_event.sloop_rec.fd < 0)
		return;
	telsid_deregister(&iface->dhcpv6_event);
	close(iface->dhcpv6_event.sloop_rec.fd);
	iface->dhcpv6_event.sloop_rec.fd = -1;
}

int dhcpv6_init(void)
{
	return dhcpv6_ia_init();
}

static int join(int sock, const struct interface *iface, const char *group)
{
	struct ipv6_mreq mreq = {};
	inet_pton(AF_INET6, group, &mreq.ipv6mr_multiaddr);
	mreq.ipv6mr_interface = static_cast<unsigned>(iface->ifindex);
	return setsockopt(sock, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &mreq, sizeof(mreq));
}

int dhcpv6_setup_interface(struct interface *iface, bool enable)
{
	close_socket(iface);
	if (enable) {
		int sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
		if (sock < 0) {
			syslog(LOG_ERR, "socket(AF_INET6): %m");
			return -1;
		}
		int one = 1, zero = 0, hops = DHCPV6_HOP_COUNT_LIMIT;
		const char *fail = nullptr;
		struct sockaddr_in6 bind_addr = {};
		bind_addr.sin6_family = AF_INET6;
		bind_addr.sin6_port = htons(DHCPV6_SERVER_PORT);
		if (setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, iface->ifname,
		               static_cast<socklen_t>(strlen(iface->ifname))) < 0)
			fail = "setsockopt(SO_BINDTODEVICE): %m";
		else if (setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) < 0)
			fail = "setsockopt(IPV6_V6ONLY): %m";
		else if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0)
			fail = "setsockopt(SO_REUSEADDR): %m";
		else if (setsockopt(sock, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof(one)) < 0)
			fail = "setsockopt(IPV6_RECVPKTINFO): %m";
		else if (setsockopt(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) <
		         0)
			fail = "setsockopt(IPV6_MULTICAST_HOPS): %m";
		else if (setsockopt(sock, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &zero, sizeof(zero)) <
		         0)
			fail = "setsockopt(IPV6_MULTICAST_LOOP): %m";
		else if (bind(sock, reinterpret_cast<sockaddr *>(&bind_addr), sizeof(bind_addr)) <
		         0)
			fail = "bind(): %m";
		else if (join(sock, iface, "ff02::1:2") < 0 ||
		         (iface->dhcpv6 == MODE_SERVER && join(sock, iface, "ff05::1:3") < 0))
			fail = "setsockopt(IPV6_ADD_MEMBERSHIP): %m";
		if (fail) {
			syslog(LOG_ERR, fail);
			close(sock);
			return -1;
		}
		iface->dhcpv6_event.sloop_rec.fd = sock;
		iface->dhcpv6_event.handle_dgram = dhcpv6_handle_dgram;
		telsid_register(&iface->dhcpv6_event);
	}
	int r = dhcpv6_ia_setup_interface(iface, enable);
	if (r)
		close_socket(iface);
	return r;
}

// The first search domain of the system resolver, in wire format; read
// again only when the resolver file changed.
static size_t resolver_search(uint8_t *buf, size_t len)
{
	static struct stat seen;
	static bool have;
	static uint8_t cached[256];
	static size_t cached_len;
	struct stat st = {};
	stat(_PATH_RESCONF, &st);
	if (!have || st.st_ino != seen.st_ino || st.st_size != seen.st_size ||
	    st.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
	    st.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
		cached_len = 0;
		struct __res_state res = {};
		if (!res_ninit(&res)) {
			int r = -1;
			if (res.dnsrch[0] && res.dnsrch[0][0])
				r = dn_comp(res.dnsrch[0], cached, sizeof(cached), nullptr,
				            nullptr);
			res_nclose(&res);
			cached_len = r > 0 ? static_cast<size_t>(r) : 0;
		}
		seen = st;
		have = true;
	}
	if (cached_len > len)
		return 0;
	memcpy(buf, cached, cached_len);
	return cached_len;
}

static bool class_filtered(const struct interface *iface, const uint8_t *d, uint16_t l)
{
	size_t flen = strlen(iface->filter_class);
	for (const uint8_t *p = d; p + 2 <= d + l;) {
		uint16_t el = dhcpv6_get16(p);
		p += 2;
		if (p + el > d + l)
			break;
		if (el == flen && !memcmp(p, iface->filter_class, flen))
			return true;
		p += el;
	}
	return false;
}

static void handle_server(struct interface *iface, struct sockaddr_in6 *src, uint8_t *data,
                          size_t len, const struct in6_addr *dest)
{
	if (len < 4)
		return;
	syslog(LOG_DEBUG, "Got a DHCPv6-request on %s", iface->name);
	uint8_t *msg = data, *end = data + len;
	uint8_t *tail = end; // the relay tail starts here
	bool relayed = false;
	while (msg[0] == DHCPV6_MSG_RELAY_FORW) {
		if (end - msg < 34)
			return;
		struct dhcpv6_opt_iter it;
		dhcpv6_opt_begin(&it, msg + 34, end);
		uint16_t code, l;
		const uint8_t *d;
		uint8_t *inner = nullptr;
		size_t inner_len = 0;
		while (dhcpv6_opt_next(&it, &code, &l, &d)) {
			if (code == DHCPV6_OPT_RELAY_MSG) {
				inner = const_cast<uint8_t *>(d);
				inner_len = l;
				break;
			}
		}
		if (!inner || inner_len < 4)
			return; // without a usable relay message there is nothing to answer
		relayed = true;
		tail = inner + inner_len;
		end = tail;
		msg = inner;
	}
	uint8_t type = msg[0];
	switch (type) {
	case DHCPV6_MSG_SOLICIT:
	case DHCPV6_MSG_REQUEST:
	case DHCPV6_MSG_CONFIRM:
	case DHCPV6_MSG_RENEW:
	case DHCPV6_MSG_REBIND:
	case DHCPV6_MSG_RELEASE:
	case DHCPV6_MSG_DECLINE:
	case DHCPV6_MSG_INFORMATION_REQUEST:
		break;
	default:
		return;
	}
	bool unicast = dest && !IN6_IS_ADDR_MULTICAST(dest);
	if (unicast && !relayed &&
	    (type == DHCPV6_MSG_SOLICIT || type == DHCPV6_MSG_CONFIRM ||
	     type == DHCPV6_MSG_REBIND || type == DHCPV6_MSG_INFORMATION_REQUEST))
		return;

	uint8_t hdr[4] = {DHCPV6_MSG_REPLY, msg[1], msg[2], msg[3]};
	uint8_t serverid[14];
	dhcpv6_server_id(iface, serverid);
	uint8_t clid_hdr[4] = {0, DHCPV6_OPT_CLIENTID, 0, 0};
	const uint8_t *clid = nullptr;
	uint16_t clid_len = 0;
	bool rapid = false;
	struct dhcpv6_opt_iter it;
	dhcpv6_opt_begin(&it, msg + 4, end);
	uint16_t code, l;
	const uint8_t *d;
	while (dhcpv6_opt_next(&it, &code, &l, &d)) {
		if (code == DHCPV6_OPT_CLIENTID && l <= DHCPV6_CLIENTID_MAX) {
			clid = d;
			clid_len = l;
		} else if (code == DHCPV6_OPT_SERVERID) {
			if (l != 10 || memcmp(d, serverid + 4, 10))
				return;
		} else if (code == DHCPV6_OPT_USER_CLASS && iface->filter_class) {
			if (class_filtered(iface, d, l))
				return;
		} else if (code == DHCPV6_OPT_RAPID_COMMIT && type == DHCPV6_MSG_SOLICIT) {
			rapid = true;
		}
	}
	dhcpv6_put16(clid_hdr + 2, clid_len);
	struct iovec iov[16];
	size_t n = 0;
	auto add = [&](const void *p, size_t sz) {
		if (sz) {
			iov[n].iov_base = const_cast<void *>(p);
			iov[n].iov_len = sz;
			n++;
		}
	};
	size_t envelope = relayed ? static_cast<size_t>(msg - data) : 0;
	add(data, envelope);
	add(hdr, sizeof(hdr));
	add(serverid, sizeof(serverid));
	if (clid) {
		add(clid_hdr, sizeof(clid_hdr));
		add(clid, clid_len);
	}

	if (unicast && !relayed &&
	    (type == DHCPV6_MSG_REQUEST || type == DHCPV6_MSG_RENEW || type == DHCPV6_MSG_RELEASE ||
	     type == DHCPV6_MSG_DECLINE)) {
		uint8_t status[6] = {0, DHCPV6_OPT_STATUS, 0, 2, 0, DHCPV6_STATUS_USEMULTICAST};
		add(status, sizeof(status));
		syslog(LOG_DEBUG, "Sending a DHCPv6-%s on %s", "reply", iface->name);
		dhcpv6_send(iface->dhcpv6_event.sloop_rec.fd, src, iov, n, iface);
		return;
	}

	uint8_t maxrt[8] = {0, DHCPV6_OPT_SOL_MAX_RT, 0, 4, 0, 0, 0, 60};
	uint8_t rapid_opt[4] = {0, DHCPV6_OPT_RAPID_COMMIT, 0, 0};
	uint8_t refresh[8] = {0, DHCPV6_OPT_INFO_REFRESH, 0, 4, 0, 0, 0x02, 0x58};
	if (type == DHCPV6_MSG_SOLICIT && !rapid)
		hdr[0] = DHCPV6_MSG_ADVERTISE;
	if (type == DHCPV6_MSG_INFORMATION_REQUEST)
		maxrt[1] = DHCPV6_OPT_INF_MAX_RT;
	add(maxrt, sizeof(maxrt));
	if (rapid)
		add(rapid_opt, sizeof(rapid_opt));

	uint8_t dns_hdr[4] = {0, DHCPV6_OPT_DNS_SERVERS, 0, 0};
	struct in6_addr own_dns;
	const struct in6_addr *dns = iface->dns;
	size_t dns_cnt = iface->dns_cnt;
	if (!dns_cnt && !telsid_get_interface_dns_addr(iface, &own_dns)) {
		dns = &own_dns;
		dns_cnt = 1;
	}
	if (dns_cnt) {
		dhcpv6_put16(dns_hdr + 2, static_cast<uint16_t>(dns_cnt * 16));
		add(dns_hdr, sizeof(dns_hdr));
		add(dns, dns_cnt * 16);
	}
	uint8_t search_hdr[4] = {0, DHCPV6_OPT_DNS_DOMAIN, 0, 0};
	uint8_t search_buf[256];
	const uint8_t *search = iface->search;
	size_t search_len = iface->search_len;
	if (!search_len) {
		search_len = resolver_search(search_buf, sizeof(search_buf));
		search = search_buf;
	}
	if (search_len) {
		dhcpv6_put16(search_hdr + 2, static_cast<uint16_t>(search_len));
		add(search_hdr, sizeof(search_hdr));
		add(search, search_len);
	}

	uint8_t ia_buf[DHCPV6_IA_BUF];
	if (type == DHCPV6_MSG_INFORMATION_REQUEST) {
		add(refresh, sizeof(refresh));
	} else {
		ssize_t r = dhcpv6_ia_handle_IAs(ia_buf, sizeof(ia_buf), iface, src, msg, end);
		if (r < 0)
			return;
		if (r == 0 && (type == DHCPV6_MSG_CONFIRM || type == DHCPV6_MSG_REBIND))
			return;
		add(ia_buf, static_cast<size_t>(r));
	}
	add(iface->dhcpv6_raw, iface->dhcpv6_raw_len);

	if (!relayed) {
		syslog(LOG_DEBUG, "Sending a DHCPv6-%s on %s", "reply", iface->name);
		dhcpv6_send(iface->dhcpv6_event.sloop_rec.fd, src, iov, n, iface);
		return;
	}
	// The envelopes' relay message lengths grow by what the reply adds.
	size_t reply_len = 0;
	for (size_t i = 1; i < n; i++)
		reply_len += iov[i].iov_len;
	long delta = static_cast<long>(reply_len) - static_cast<long>(end - msg);
	for (uint8_t *m = data; m < msg && m[0] == DHCPV6_MSG_RELAY_FORW;) {
		m[0] = DHCPV6_MSG_RELAY_REPL;
		dhcpv6_opt_begin(&it, m + 34, data + len);
		uint8_t *next = nullptr;
		while (dhcpv6_opt_next(&it, &code, &l, &d)) {
			if (code == DHCPV6_OPT_RELAY_MSG) {
				dhcpv6_put16(const_cast<uint8_t *>(d) - 2,
				             static_cast<uint16_t>(l + delta));
				next = const_cast<uint8_t *>(d);
				break;
			}
		}
		if (!next)
			break;
		m = next;
	}
	add(tail, static_cast<size_t>(data + len - tail));
	syslog(LOG_DEBUG, "Sending a DHCPv6-%s on %s", "relay-reply", iface->name);
	dhcpv6_send(iface->dhcpv6_event.sloop_rec.fd, src, iov, n, iface);
}

// The link address of a relay-forward: a preferred address, else the one
// valid the longest.
static const struct telsid_ipaddr *link_address(const struct interface *iface, time_t now)
{
	const struct telsid_ipaddr *best = nullptr;
	for (size_t i = 0; i < iface->addr6_len; i++) {
		const struct telsid_ipaddr *a = &iface->addr6[i];
		if (a->preferred > static_cast<uint32_t>(now))
			return a;
		if (a->valid > static_cast<uint32_t>(now) && (!best || a->valid > best->valid))
			best = a;
	}
	return best;
}

static void relay_upstream(struct interface *iface, struct sockaddr_in6 *src, uint8_t *data,
                           size_t len)
{
	if (len < 4)
		return;
	uint8_t type = data[0];
	if (type == DHCPV6_MSG_ADVERTISE || type == DHCPV6_MSG_REPLY ||
	    type == DHCPV6_MSG_RECONFIGURE || type == DHCPV6_MSG_RELAY_REPL)
		return;
	syslog(LOG_DEBUG, "Got a DHCPv6-request on %s", iface->name);
	uint8_t hdr[46] = {DHCPV6_MSG_RELAY_FORW, 0};
	if (type == DHCPV6_MSG_RELAY_FORW) {
		if (data[1] >= DHCPV6_HOP_COUNT_LIMIT)
			return;
		hdr[1] = static_cast<uint8_t>(data[1] + 1);
	}
	memcpy(hdr + 18, &src->sin6_addr, 16);
	static const uint8_t ifid_head[4] = {0, DHCPV6_OPT_INTERFACE_ID, 0, 4};
	memcpy(hdr + 34, ifid_head, 4);
	dhcpv6_put32(hdr + 38, static_cast<uint32_t>(iface->ifindex));
	dhcpv6_put16(hdr + 42, DHCPV6_OPT_RELAY_MSG);
	dhcpv6_put16(hdr + 44, static_cast<uint16_t>(len));

	time_t now = telsid_time();
	const struct telsid_ipaddr *la = link_address(iface, now);
	bool from_master = !la;
	if (la)
		memcpy(hdr + 2, &la->addr.in6, 16);
	else {
		struct interface *m;
		avl_for_each_element(&interfaces, m, avl)
		{
			if (!m->master || m->dhcpv6 != MODE_RELAY)
				continue;
			if ((la = link_address(m, now))) {
				memcpy(hdr + 2, &la->addr.in6, 16);
				break;
			}
		}
	}
	struct interface *m;
	avl_for_each_element(&interfaces, m, avl)
	{
		if (!m->master || m->dhcpv6 != MODE_RELAY)
			continue;
		if (from_master && !link_address(m, now))
			continue;
		struct sockaddr_in6 dst = {};
		dst.sin6_family = AF_INET6;
		dst.sin6_port = htons(DHCPV6_SERVER_PORT);
		inet_pton(AF_INET6, "ff05::1:3", &dst.sin6_addr);
		struct iovec iov[2] = {{hdr, sizeof(hdr)}, {data, len}};
		syslog(LOG_DEBUG, "Sending a DHCPv6-relay-forward on %s", m->name);
		dhcpv6_send(m->dhcpv6_event.sloop_rec.fd, &dst, iov, 2, m);
	}
}

static void relay_downstream(uint8_t *data, size_t len)
{
	syslog(LOG_DEBUG, "Got a DHCPv6-relay-reply");
	if (len < 34 || data[0] != DHCPV6_MSG_RELAY_REPL)
		return;
	struct sockaddr_in6 dst = {};
	dst.sin6_family = AF_INET6;
	dst.sin6_port = htons(DHCPV6_CLIENT_PORT);
	memcpy(&dst.sin6_addr, data + 18, 16);
	int ifindex = -1;
	uint8_t *inner = nullptr;
	size_t inner_len = 0;
	struct dhcpv6_opt_iter it;
	dhcpv6_opt_begin(&it, data + 34, data + len);
	uint16_t code, l;
	const uint8_t *d;
	while (dhcpv6_opt_next(&it, &code, &l, &d)) {
		if (code == DHCPV6_OPT_INTERFACE_ID && l == 4)
			ifindex = static_cast<int>(dhcpv6_get32(d));
		else if (code == DHCPV6_OPT_RELAY_MSG) {
			inner = const_cast<uint8_t *>(d);
			inner_len = l;
		}
	}
	struct interface *target = telsid_get_interface_by_index(ifindex);
	// Only a slave that relays has a socket to pass the reply on.
	if (!target || target->master || target->dhcpv6 != MODE_RELAY ||
	    target->dhcpv6_event.sloop_rec.fd < 0 || !inner || inner_len < 4)
		return;
	if (inner[0] == DHCPV6_MSG_RELAY_REPL) {
		dst.sin6_port = htons(DHCPV6_SERVER_PORT);
	} else {
		uint8_t *dns = nullptr;
		size_t dns_cnt = 0;
		bool auth = false;
		dhcpv6_opt_begin(&it, inner + 4, inner + inner_len);
		while (dhcpv6_opt_next(&it, &code, &l, &d)) {
			if (code == DHCPV6_OPT_DNS_SERVERS && l >= 16) {
				dns = const_cast<uint8_t *>(d);
				dns_cnt = l / 16;
			} else if (code == DHCPV6_OPT_AUTH) {
				auth = true;
			}
		}
		if (target->always_rewrite_dns && dns) {
			if (auth)
				return;
			struct in6_addr own;
			const struct in6_addr *srv = target->dns;
			size_t srv_cnt = target->dns_cnt;
			if (!srv_cnt) {
				if (telsid_get_interface_dns_addr(target, &own))
					return;
				srv = &own;
				srv_cnt = 1;
			}
			for (size_t i = 0; i < dns_cnt; i++)
				memcpy(dns + 16 * i, &srv[i < srv_cnt ? i : srv_cnt - 1], 16);
		}
	}
	struct iovec iov = {inner, inner_len};
	syslog(LOG_DEBUG, "Sending a DHCPv6-reply on %s", target->name);
	dhcpv6_send(target->dhcpv6_event.sloop_rec.fd, &dst, &iov, 1, target);
}

void dhcpv6_handle_dgram(void *addr, void *data, size_t len, struct interface *iface, void *dest)
{
	auto *src = static_cast<struct sockaddr_in6 *>(addr);
	auto *buf = static_cast<uint8_t *>(data);
	if (iface->dhcpv6 == MODE_SERVER)
		handle_server(iface, src, buf, len, static_cast<const struct in6_addr *>(dest));
	else if (iface->dhcpv6 == MODE_RELAY && iface->master)
		relay_downstream(buf, len);
	else if (iface->dhcpv6 == MODE_RELAY)
		relay_upstream(iface, src, buf, len);
}
