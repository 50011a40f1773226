// Packet input and output shared by the services, and small helpers.
#include "telsid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int telsid_ioctl_sock = -1;
int telsid_urandom_fd = -1;

time_t telsid_time(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec;
}

void telsid_urandom(void *data, size_t len)
{
	char *p = static_cast<char *>(data);
	while (len) {
		ssize_t r = read(telsid_urandom_fd, p, len);
		if (r <= 0) {
			if (r < 0 && errno == EINTR)
				continue;
			memset(p, 0, len);
			return;
		}
		p += r;
		len -= static_cast<size_t>(r);
	}
}

int telsid_bmemcmp(const void *av, const void *bv, size_t bits)
{
	const uint8_t *a = static_cast<const uint8_t *>(av), *b = static_cast<const uint8_t *>(bv);
	size_t bytes = bits / 8;
	bits %= 8;
	int res = memcmp(a, b, bytes);
	if (res == 0 && bits > 0)
		res = (a[bytes] >> (8 - bits)) - (b[bytes] >> (8 - bits));
	return res;
}

void telsid_bmemcpy(void *av, const void *bv, size_t bits)
{
	uint8_t *a = static_cast<uint8_t *>(av);
	const uint8_t *b = static_cast<const uint8_t *>(bv);
	size_t bytes = bits / 8;
	bits %= 8;
	memcpy(a, b, bytes);
	if (bits > 0) {
		uint8_t mask = static_cast<uint8_t>(0xff << (8 - bits));
		a[bytes] = static_cast<uint8_t>((a[bytes] & ~mask) | (b[bytes] & mask));
	}
}

int telsid_get_interface_config(const char *ifname, const char *what)
{
	char path[64];
	char buf[64];
	snprintf(path, sizeof(path), "/proc/sys/net/ipv6/conf/%s/%s", ifname, what);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t len = read(fd, buf, sizeof(buf) - 1);
	close(fd);
	if (len < 0)
		return -1;
	buf[len] = 0;
	return atoi(buf);
}

int telsid_get_mac(const struct interface *iface, uint8_t mac[6])
{
	struct ifreq ifr = {};
	strncpy(ifr.ifr_name, iface->ifname, sizeof(ifr.ifr_name) - 1);
	if (ioctl(telsid_ioctl_sock, SIOCGIFHWADDR, &ifr) < 0)
		return -1;
	memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return 0;
}

struct interface *telsid_get_interface_by_index(int ifindex)
{
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->ifindex == ifindex)
			return iface;
	}
	return nullptr;
}

static bool in_ula(const in6_addr *a)
{
	return (a->s6_addr[0] & 0xfe) == 0xfc;
}

int telsid_get_interface_dns_addr(const struct interface *iface, struct in6_addr *addr)
{
	if (!iface->dns_service)
		return -1;
	time_t now = telsid_time();
	ssize_t m = -1;
	for (size_t i = 0; i < iface->addr6_len; i++) {
		const telsid_ipaddr *c = &iface->addr6[i];
		if (c->valid <= static_cast<uint32_t>(now))
			continue;
		if (m < 0) {
			m = static_cast<ssize_t>(i);
			continue;
		}
		const telsid_ipaddr *p = &iface->addr6[m];
		bool ppref = p->preferred > static_cast<uint32_t>(now);
		bool cpref = c->preferred > static_cast<uint32_t>(now);
		if (ppref && !cpref)
			continue;
		if (cpref && !ppref) {
			m = static_cast<ssize_t>(i);
			continue;
		}
		bool pula = in_ula(&p->addr.in6), cula = in_ula(&c->addr.in6);
		if (cula && !pula) {
			m = static_cast<ssize_t>(i);
			continue;
		}
		if (pula && !cula)
			continue;
		if (c->preferred > p->preferred)
			m = static_cast<ssize_t>(i);
	}
	if (m >= 0) {
		*addr = iface->addr6[m].addr.in6;
		return 0;
	}
	int sock = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
	if (sock < 0)
		return -1;
	struct sockaddr_in6 sa = {};
	sa.sin6_family = AF_INET6;
	inet_pton(AF_INET6, "ff02::2", &sa.sin6_addr);
	sa.sin6_scope_id = static_cast<uint32_t>(iface->ifindex);
	socklen_t alen = sizeof(sa);
	int r = -1;
	if (!connect(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) &&
	    !getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &alen)) {
		*addr = sa.sin6_addr;
		r = 0;
	}
	close(sock);
	return r;
}

ssize_t telsid_send(int socket, struct sockaddr_in6 *dest, struct iovec *iov, size_t iov_len,
                    const struct interface *iface)
{
	uint8_t cmsg_buf[CMSG_SPACE(sizeof(struct in6_pktinfo))] = {};
	struct msghdr msg = {};
	msg.msg_name = dest;
	msg.msg_namelen = sizeof(*dest);
	msg.msg_iov = iov;
	msg.msg_iovlen = iov_len;
	msg.msg_control = cmsg_buf;
	msg.msg_controllen = sizeof(cmsg_buf);
	struct cmsghdr *ch = CMSG_FIRSTHDR(&msg);
	ch->cmsg_level = IPPROTO_IPV6;
	ch->cmsg_type = IPV6_PKTINFO;
	ch->cmsg_len = CMSG_LEN(sizeof(struct in6_pktinfo));
	struct in6_pktinfo pki = {};
	pki.ipi6_ifindex = static_cast<unsigned>(iface->ifindex);
	memcpy(CMSG_DATA(ch), &pki, sizeof(pki));

	if (IN6_IS_ADDR_LINKLOCAL(&dest->sin6_addr) ||
	    (IN6_IS_ADDR_MULTICAST(&dest->sin6_addr) && (dest->sin6_addr.s6_addr[1] & 0x0f) == 2))
		dest->sin6_scope_id = static_cast<uint32_t>(iface->ifindex);

	ssize_t sent = sendmsg(socket, &msg, MSG_DONTWAIT);
	if (!telsid_logs(sent < 0 ? LOG_ERR : LOG_DEBUG))
		return sent;
	char ipbuf[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, &dest->sin6_addr, ipbuf, sizeof(ipbuf));
	if (sent < 0)
		syslog(LOG_ERR, "Failed to send to %s%%%s@%s (%m)", ipbuf, iface->name,
		       iface->ifname);
	else
		syslog(LOG_DEBUG, "Sent %zd bytes to %s%%%s@%s", sent, ipbuf, iface->name,
		       iface->ifname);
	return sent;
}

static void telsid_receive_packets(struct sloop_fd *u, unsigned int)
{
	struct telsid_event *e = container_of(u, struct telsid_event, sloop_rec);
	if (u->error) {
		int err = 0;
		socklen_t l = sizeof(err);
		getsockopt(u->fd, SOL_SOCKET, SO_ERROR, &err, &l);
		u->error = false;
		if (e->handle_error)
			e->handle_error(e, err);
	}
	if (e->recv_msgs) {
		e->recv_msgs(e);
		return;
	}
	for (;;) {
		union {
			struct sockaddr_in6 in6;
			struct sockaddr_in in;
			struct sockaddr_ll ll;
			struct sockaddr_nl nl;
		} addr;
		alignas(8) static uint8_t data_buf[8192];
		alignas(8) uint8_t cmsg_buf[128];
		struct iovec iov = {data_buf, sizeof(data_buf)};
		struct msghdr msg = {};
		msg.msg_name = &addr;
		msg.msg_namelen = sizeof(addr);
		msg.msg_iov = &iov;
		msg.msg_iovlen = 1;
		msg.msg_control = cmsg_buf;
		msg.msg_controllen = sizeof(cmsg_buf);
		ssize_t len = recvmsg(u->fd, &msg, MSG_DONTWAIT);
		if (len < 0) {
			// Only an interruption is retried: a persistent error must
			// not keep the loop spinning on this descriptor.
			if (errno == EINTR)
				continue;
			break;
		}
		int destiface = 0;
		int hlim = -1;
		void *dest = nullptr;
		struct in6_pktinfo *pktinfo;
		struct in_pktinfo *pkt4info;
		for (struct cmsghdr *ch = CMSG_FIRSTHDR(&msg); ch; ch = CMSG_NXTHDR(&msg, ch)) {
			if (ch->cmsg_level == IPPROTO_IPV6 && ch->cmsg_type == IPV6_PKTINFO) {
				pktinfo = reinterpret_cast<struct in6_pktinfo *>(CMSG_DATA(ch));
				destiface = static_cast<int>(pktinfo->ipi6_ifindex);
				dest = &pktinfo->ipi6_addr;
			} else if (ch->cmsg_level == IPPROTO_IP && ch->cmsg_type == IP_PKTINFO) {
				pkt4info = reinterpret_cast<struct in_pktinfo *>(CMSG_DATA(ch));
				destiface = pkt4info->ipi_ifindex;
				dest = &pkt4info->ipi_addr;
			} else if (ch->cmsg_level == IPPROTO_IPV6 &&
			           ch->cmsg_type == IPV6_HOPLIMIT) {
				memcpy(&hlim, CMSG_DATA(ch), sizeof(hlim));
			}
		}
		if (hlim >= 0 && hlim != 255)
			continue;
		char ipbuf[INET6_ADDRSTRLEN] = "kernel";
		if (addr.ll.sll_family == AF_PACKET)
			destiface = addr.ll.sll_ifindex;
		if (addr.nl.nl_family == AF_NETLINK) {
			syslog(LOG_DEBUG, "Received %zd Bytes from %s%%netlink", len, ipbuf);
			e->handle_dgram(&addr, data_buf, static_cast<size_t>(len), nullptr, dest);
			continue;
		}
		if (!destiface)
			continue;
		if (!telsid_logs(LOG_DEBUG)) {
		} else if (addr.ll.sll_family == AF_PACKET && len >= 40) {
			auto *ip6 = reinterpret_cast<struct ip6_hdr *>(data_buf);
			inet_ntop(AF_INET6, &ip6->ip6_src, ipbuf, sizeof(ipbuf));
		} else if (addr.in6.sin6_family == AF_INET6) {
			inet_ntop(AF_INET6, &addr.in6.sin6_addr, ipbuf, sizeof(ipbuf));
		} else if (addr.in.sin_family == AF_INET) {
			inet_ntop(AF_INET, &addr.in.sin_addr, ipbuf, sizeof(ipbuf));
		}
		struct interface *iface, *tmp;
		avl_for_each_element_safe(&interfaces, iface, avl, tmp)
		{
			if (iface->ifindex != destiface)
				continue;
			syslog(LOG_DEBUG, "Received %zd Bytes from %s%%%s@%s", len, ipbuf,
			       iface->name, iface->ifname);
			e->handle_dgram(&addr, data_buf, static_cast<size_t>(len), iface, dest);
		}
	}
}

int telsid_register(struct telsid_event *event)
{
	event->sloop_rec.cb = telsid_receive_packets;
	return sloop_fd_add(&event->sloop_rec,
	                    SLOOP_READ | (event->handle_error ? SLOOP_ERROR_CB : 0)) < 0
	               ? -1
	               : 0;
}

int telsid_deregister(struct telsid_event *event)
{
	event->sloop_rec.cb = nullptr;
	return sloop_fd_delete(&event->sloop_rec);
}
