// The lease file: hosts lines for the DNS forwarder and one lease line per
// bound record, written through "<file>.tmp" and a rename; the trigger runs
// when the host names or their addresses changed.
#include "binding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <resolv.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

pid_t dhcpv6_trigger_pid;
uint32_t dhcpv6_lease_gen = 1;
static uint8_t statemd5[16];

static void append_fmt(std::string *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void append_fmt(std::string *s, const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	if (static_cast<size_t>(n) < sizeof(buf)) {
		s->append(buf, static_cast<size_t>(n));
		return;
	}
	size_t at = s->size();
	s->resize(at + static_cast<size_t>(n) + 1);
	va_start(ap, fmt);
	vsnprintf(&(*s)[at], static_cast<size_t>(n) + 1, fmt, ap);
	va_end(ap);
	s->resize(at + static_cast<size_t>(n));
}

// Where the pieces of one record go: its hosts lines, its lease line, and
// the digest input of its hosts lines.
struct line_ctx {
	std::string *hosts;
	std::string *line;
	std::string *digest_input;
	struct dhcp_assignment *a;
	const char *domain;
};

static void add_addr(const struct in6_addr *addr, int prefix, uint32_t, uint32_t, void *arg)
{
	auto *c = static_cast<line_ctx *>(arg);
	char ipbuf[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, addr, ipbuf, sizeof(ipbuf));
	struct dhcp_assignment *a = c->a;
	if ((a->flags & OAF_DHCPV6_NA) && a->hostname && !(a->flags & OAF_BROKEN_HOSTNAME)) {
		c->hosts->append(ipbuf);
		if (c->domain) {
			c->hosts->push_back('\t');
			c->hosts->append(a->hostname);
			c->hosts->push_back('.');
			c->hosts->append(c->domain);
		}
		c->hosts->push_back('\t');
		c->hosts->append(a->hostname);
		c->hosts->push_back('\n');
		c->digest_input->append(ipbuf);
		c->digest_input->append(a->hostname);
	}
	append_fmt(c->line, "%s/%d ", ipbuf, prefix);
}

// The first domain of the interface's search list, as text.
static bool first_domain(const struct interface *iface, char *out, size_t len)
{
	if (!iface->search_len)
		return false;
	return dn_expand(iface->search, iface->search + iface->search_len, iface->search, out,
	                 static_cast<int>(len)) > 0 &&
	       out[0];
}

static void format_lines(struct interface *iface, struct dhcp_assignment *a, time_t now,
                         time_t wall, std::string *hosts, std::string *line,
                         std::string *digest_input)
{
	char domain[256];
	line_ctx c = {hosts, line, digest_input, a,
	              first_domain(iface, domain, sizeof(domain)) ? domain : nullptr};
	char duid[2 * DHCPV6_CLIENTID_MAX + 1];
	size_t n = a->clid_len < DHCPV6_CLIENTID_MAX ? a->clid_len : DHCPV6_CLIENTID_MAX;
	for (size_t i = 0; i < n; i++)
		snprintf(duid + 2 * i, 3, "%02x", a->clid_data[i]);
	duid[2 * n] = 0;
	long long expiry;
	if (!a->valid_until)
		expiry = -1;
	else if (a->valid_until > now)
		expiry = static_cast<long long>(a->valid_until - now + wall);
	else
		expiry = 0;
	append_fmt(line, "# %s %s %x %s%s %lld %x %u ", iface->ifname, duid, dhcpv6_get32(a->iaid),
	           (a->flags & OAF_BROKEN_HOSTNAME) ? "broken\x20" : "",
	           a->hostname ? a->hostname : "-", expiry, a->assigned, a->length);
	if (!a->valid_until || a->valid_until > now)
		dhcpv6_ia_enum_addrs(iface, a, now, add_addr, &c);
	line->back() = '\n';
}

void dhcpv6_lease_format(std::string *hosts, std::string *line, struct interface *iface,
                         struct dhcp_assignment *a, time_t now, time_t wall, struct md5_ctx *digest)
{
	std::string digest_input;
	format_lines(iface, a, now, wall, hosts, line, &digest_input);
	if (digest)
		md5_hash(digest_input.data(), digest_input.size(), digest);
}

// Until when a record's lines hold by themselves: its expiry, or an
// address of its source list ceasing to be preferred.
static uint32_t lines_hold_until(const struct dhcp_assignment *a, uint32_t now)
{
	if (a->valid_until && a->valid_until <= now)
		return TELSID_INFINITE; // expired: no addresses, nothing more to change
	uint32_t until = a->valid_until ? a->valid_until : TELSID_INFINITE;
	const struct telsid_ipaddr *list = a->iface->addr6;
	size_t len = a->iface->addr6_len;
	if (a->flags & OAF_MANAGED) {
		list = a->managed;
		len = a->managed_size > 0 ? static_cast<size_t>(a->managed_size) : 0;
	}
	for (size_t i = 0; i < len; i++)
		if (list[i].preferred > now && list[i].preferred < until)
			until = list[i].preferred;
	return until;
}

// The record's lines from its cache, formatted again only when the record,
// its interface or the time made them stale.
static bool cached_lines(struct interface *iface, struct dhcp_assignment *a, time_t now,
                         time_t wall)
{
	uint32_t n = static_cast<uint32_t>(now);
	if (a->lease_cache && a->cache_gen == dhcpv6_lease_gen && n < a->cache_until)
		return true;
	if (!a->lease_cache)
		a->lease_cache = new (std::nothrow) std::string();
	if (!a->digest_cache)
		a->digest_cache = new (std::nothrow) std::string();
	if (!a->lease_cache || !a->digest_cache)
		return false;
	a->lease_cache->clear();
	a->digest_cache->clear();
	std::string line;
	format_lines(iface, a, now, wall, a->lease_cache, &line, a->digest_cache);
	a->lease_cache->append(line);
	a->cache_gen = dhcpv6_lease_gen;
	a->cache_until = lines_hold_until(a, n);
	return true;
}

static void reap_trigger(struct sloop_process *p, int)
{
	if (p->pid == dhcpv6_trigger_pid)
		dhcpv6_trigger_pid = 0;
	delete p;
}

static void run_trigger(void)
{
	pid_t pid = fork();
	if (pid < 0)
		return;
	if (pid == 0) {
		char *argv[] = {config.dhcp_cb, nullptr};
		execv(config.dhcp_cb, argv);
		_exit(128);
	}
	// The child is reaped through the loop, so that none stays a zombie.
	dhcpv6_trigger_pid = pid;
	auto *p = new (std::nothrow) sloop_process();
	if (!p)
		return;
	p->pid = pid;
	p->cb = reap_trigger;
	if (sloop_process_add(p))
		delete p;
}

// The kept lines in as few system calls as the kernel takes.
static bool write_all(int fd, std::vector<struct iovec> &v)
{
	size_t at = 0;
	while (at < v.size()) {
		int n = static_cast<int>(v.size() - at < IOV_MAX ? v.size() - at : IOV_MAX);
		ssize_t w = writev(fd, &v[at], n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		size_t left = static_cast<size_t>(w);
		while (at < v.size() && left >= v[at].iov_len)
			left -= v[at++].iov_len;
		if (left) {
			v[at].iov_base = static_cast<char *>(v[at].iov_base) + left;
			v[at].iov_len -= left;
		}
	}
	return true;
}

void dhcpv6_ia_write_statefile(void)
{
	if (!config.dhcp_statefile)
		return;
	std::string tmp = std::string(config.dhcp_statefile) + ".tmp";
	// Never through a link someone else put at the temporary name.
	int fd = open(tmp.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0)
		return;
	if (lockf(fd, F_LOCK, 0) < 0 || ftruncate(fd, 0) < 0) {
		close(fd);
		return;
	}
	time_t now = telsid_time();
	time_t wall = time(nullptr);
	struct md5_ctx digest;
	md5_begin(&digest);
	static std::vector<struct iovec> out; // its storage serves every write
	out.clear();
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->dhcpv6 != MODE_SERVER)
			continue;
		struct dhcp_assignment *a;
		list_for_each_entry(a, &iface->ia_assignments, head)
		{
			if (!(a->flags & OAF_BOUND) || a->managed_size < 0)
				continue;
			if (!cached_lines(iface, a, now, wall)) {
				close(fd);
				return;
			}
			if (!a->lease_cache->empty())
				out.push_back({a->lease_cache->data(), a->lease_cache->size()});
			if (!a->digest_cache->empty())
				md5_hash(a->digest_cache->data(), a->digest_cache->size(), &digest);
		}
	}
	bool ok = write_all(fd, out);
	close(fd);
	if (!ok || rename(tmp.c_str(), config.dhcp_statefile) < 0) {
		unlink(tmp.c_str());
		return;
	}
	uint8_t md5[16];
	md5_end(md5, &digest);
	if (memcmp(md5, statemd5, sizeof(md5))) {
		memcpy(statemd5, md5, sizeof(md5));
		if (config.dhcp_cb)
			run_trigger();
	}
}
