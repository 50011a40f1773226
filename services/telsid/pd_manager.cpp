// Prefix delegation through an external prefix manager: one local stream
// connection per record, asking for a length and reading blocks of
// "address/length,preferred,valid" lines, each block ending in an empty line.
#include "binding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libsarn/ssock.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static uint32_t until(uint32_t now, unsigned long v)
{
	return v > 4294967295ul - now ? 4294967295u : now + static_cast<uint32_t>(v);
}

static bool parse_line(const std::string &l, struct telsid_ipaddr *out, uint32_t now)
{
	size_t slash = l.find('/');
	if (slash == std::string::npos || slash >= INET6_ADDRSTRLEN)
		return false;
	char addr[INET6_ADDRSTRLEN];
	memcpy(addr, l.data(), slash);
	addr[slash] = 0;
	struct in6_addr a6;
	if (inet_pton(AF_INET6, addr, &a6) != 1)
		return false;
	unsigned plen;
	unsigned long pref, valid;
	int used = 0;
	if (sscanf(l.c_str() + slash + 1, "%u,%lu,%lu%n", &plen, &pref, &valid, &used) != 3 ||
	    l[slash + 1 + static_cast<size_t>(used)] != 0 || plen > 128 || pref > valid ||
	    valid > 4294967295ul)
		return false;
	*out = {};
	out->addr.in6 = a6;
	out->prefix = static_cast<uint8_t>(plen);
	out->preferred = until(now, pref);
	out->valid = until(now, valid);
	return true;
}

static void apply_block(struct dhcp_assignment *a, const std::vector<struct telsid_ipaddr> &v)
{
	bool bound = a->flags & OAF_BOUND;
	if (bound)
		dhcpv6_ia_apply_routes(a, a->managed, a->managed_size > 0 ? a->managed_size : 0,
		                       false);
	struct telsid_ipaddr *n = nullptr;
	if (!v.empty()) {
		n = static_cast<struct telsid_ipaddr *>(malloc(v.size() * sizeof(*n)));
		if (!n)
			return;
		memcpy(n, v.data(), v.size() * sizeof(*n));
	}
	free(a->managed);
	a->managed = n;
	dhcpv6_lease_touch(a);
	a->managed_size = static_cast<ssize_t>(v.size());
	if (bound)
		dhcpv6_ia_apply_routes(a, a->managed, v.size(), true);
	if (a->accept_reconf)
		a->reconf_cnt = 1;
}

static void manager_closed(struct dhcp_assignment *a)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	sloop_fd_delete(&a->managed_sock);
	close(a->managed_sock.fd);
	a->managed_sock.fd = -1;
	a->valid_until = now + 15;
	dhcpv6_lease_touch(a);
	if (a->managed_size < 0)
		a->managed_size = 0;
	if (a->accept_reconf)
		a->reconf_cnt = 1;
}

// Reads what has arrived. Returns false when the record was freed.
static bool read_manager(struct dhcp_assignment *a)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	bool waiting = a->managed_size < 0;
	bool closed = false;
	char buf[512];
	for (;;) {
		ssize_t r = read(a->managed_sock.fd, buf, sizeof(buf));
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0) {
			closed = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
			break;
		}
		a->managed_buf->append(buf, static_cast<size_t>(r));
		if (a->managed_buf->size() > 65536) { // a manager that never ends a block
			closed = true;
			break;
		}
	}
	std::string &b = *a->managed_buf;
	std::vector<struct telsid_ipaddr> block;
	size_t start = 0, block_start = 0, nl;
	while ((nl = b.find('\n', start)) != std::string::npos) {
		if (nl == start) {
			block.clear();
			for (size_t p = block_start; p < start;) {
				size_t e = b.find('\n', p);
				struct telsid_ipaddr ent;
				if (parse_line(b.substr(p, e - p), &ent, now))
					block.push_back(ent);
				p = e + 1;
			}
			apply_block(a, block);
			block_start = nl + 1;
		}
		start = nl + 1;
	}
	b.erase(0, block_start);
	if (waiting && a->managed_size >= 0) {
		if (a->managed_size == 0) {
			dhcpv6_ia_free_assignment(a);
			return false;
		}
		a->valid_until = now + 150;
		dhcpv6_lease_touch(a);
	}
	if (closed)
		manager_closed(a);
	return true;
}

static void manager_cb(struct sloop_fd *u, unsigned int)
{
	struct dhcp_assignment *a = container_of(u, struct dhcp_assignment, managed_sock);
	read_manager(a);
}

int dhcpv6_pd_manager_place(struct dhcp_assignment *a, time_t tnow)
{
	uint32_t now = static_cast<uint32_t>(tnow);
	int fd = ssock(SSOCK_UNIX | SSOCK_TCP | SSOCK_NONBLOCK, a->iface->dhcpv6_pd_manager,
	               nullptr);
	if (fd < 0)
		return 0;
	char clid[2 * DHCPV6_CLIENTID_MAX + 1];
	for (size_t i = 0; i < a->clid_len; i++)
		snprintf(clid + 2 * i, 3, "%02x", a->clid_data[i]);
	clid[2 * a->clid_len] = 0;
	char req[2 * DHCPV6_CLIENTID_MAX + 64];
	int n = snprintf(req, sizeof(req), "%s,%x\n::/%d,0,0\n\n", clid, dhcpv6_get32(a->iaid),
	                 a->length);
	// A manager gone between connect and send is a failed placement, not
	// a SIGPIPE that ends the daemon.
	if (n < 0 || send(fd, req, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
		close(fd);
		return 0;
	}
	a->managed_buf = new (std::nothrow) std::string();
	if (!a->managed_buf) {
		close(fd);
		return 0;
	}
	a->managed_sock.fd = fd;
	a->managed_sock.cb = manager_cb;
	a->managed_size = -1;
	a->flags |= OAF_MANAGED;
	a->valid_until = now + 15;
	list_add(&a->head, &a->iface->ia_assignments);
	sloop_fd_add(&a->managed_sock, SLOOP_READ);

	struct pollfd pfd = {fd, POLLIN, 0};
	int r = poll(&pfd, 1, 250);
	if (r < 0) {
		syslog(LOG_ERR, "poll(): %m");
		dhcpv6_pd_manager_close(a);
		a->managed_size = 0;
		return 0;
	}
	if (r > 0 && !read_manager(a))
		return -1; // freed: the manager had nothing for it
	if (a->managed_sock.fd >= 0 && a->managed_size > 0)
		return 1;
	return a->managed_size < 0 ? -1 : 0;
}

void dhcpv6_pd_manager_close(struct dhcp_assignment *a)
{
	if (a->managed_sock.fd < 0)
		return;
	sloop_fd_delete(&a->managed_sock);
	close(a->managed_sock.fd);
	a->managed_sock.fd = -1;
}
