// The lease file: hosts lines for the DNS forwarder and one lease line per
// bound record, written through "<file>.tmp" and a rename; the trigger runs
// when the host names or their addresses changed.
#include "binding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <resolv.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

pid_t dhcpv6_trigger_pid;
uint32_t dhcpv6_lease_gen = 1;
// What the hosts lines of the last written file hashed to; the first write
// always runs the trigger.
static uint64_t state_digest;
static bool state_known;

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

static uint64_t digest_hash(const std::string &in)
{
	if (in.empty())
		return 0;
	uint64_t h = 14695981039346656037ull; // FNV-1a
	for (unsigned char c : in)
		h = (h ^ c) * 1099511628211ull;
	return h ? h : 1;
}

// The record's lines from its cache, formatted again only when the record,
// its interface or the time made them stale.
static bool cached_lines(struct interface *iface, struct dhcp_assignment *a, time_t now,
                         time_t wall)
{
	uint32_t n = static_cast<uint32_t>(now);
	if (a->lease_buf && a->cache_gen == dhcpv6_lease_gen && n < a->cache_until)
		return true;
	static std::string hosts, line, digest_input; // their storage serves every record
	hosts.clear();
	line.clear();
	digest_input.clear();
	format_lines(iface, a, now, wall, &hosts, &line, &digest_input);
	size_t len = hosts.size() + line.size();
	if (len > UINT32_MAX)
		return false;
	if (!a->lease_buf || a->lease_len < len) {
		auto *buf = static_cast<char *>(realloc(a->lease_buf, len));
		if (!buf)
			return false;
		a->lease_buf = buf;
	}
	memcpy(a->lease_buf, hosts.data(), hosts.size());
	memcpy(a->lease_buf + hosts.size(), line.data(), line.size());
	a->lease_len = static_cast<uint32_t>(len);
	a->digest_hash = digest_hash(digest_input);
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

// The file replaced by the last rename, kept under a name outside its
// directory (whose every file the DNS forwarder reads): the next write
// fills its pages again instead of having the kernel free them and take new
// ones, which costs more than the copy of the lines itself. "" when the
// file's directory has no parent, or one where others could swap files.
static const std::string &spare_name(void)
{
	static std::string spare, of;
	if (of == config.dhcp_statefile)
		return spare;
	of = config.dhcp_statefile;
	spare.clear();
	size_t slash = of.rfind('/');
	if (slash == std::string::npos || slash == 0)
		return spare;
	size_t parent = of.rfind('/', slash - 1);
	if (parent == std::string::npos)
		return spare;
	// "/tmp/hosts/telsid" keeps "/tmp/.hosts.telsid.spare".
	// Only where nobody else can move our files about: a sticky or
	// private directory of ours or root's.
	struct stat st;
	std::string dir = of.substr(0, parent + 1);
	if (stat(dir.c_str(), &st) < 0 || !S_ISDIR(st.st_mode) ||
	    (st.st_uid != 0 && st.st_uid != geteuid()) ||
	    ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)))
		return spare;
	spare = dir + "." + of.substr(parent + 1, slash - parent - 1) + "." + of.substr(slash + 1) +
	        ".spare";
	return spare;
}

// Leases cannot be taken here (a kernel without them): no spare is kept.
static bool no_leases;

// The spare opened as the temporary file: only a plain file of ours with no
// other name, and only while nobody has it open (a reader of an earlier file
// must never see it change); a lease keeps others out while it is written.
static int take_spare(const std::string &tmp, const std::string &spare, off_t *size)
{
	int fd = open(spare.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
	if (fd < 0)
		return -1;
	static const uid_t self = geteuid();
	struct stat st;
	if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_uid != self || st.st_nlink != 1) {
		close(fd);
		unlink(spare.c_str());
		return -1;
	}
	static bool sigio_ignored;
	if (!sigio_ignored) {
		// A lease break is no event for this daemon.
		signal(SIGIO, SIG_IGN);
		sigio_ignored = true;
	}
	if (fcntl(fd, F_SETLEASE, F_WRLCK) < 0) {
		if (errno != EAGAIN && errno != EBUSY)
			no_leases = true;
		close(fd);
		unlink(spare.c_str());
		return -1;
	}
	// The directory keeps others from putting something else at its name
	// meanwhile.
	if (rename(spare.c_str(), tmp.c_str()) < 0) {
		close(fd); // which ends the lease too
		return -1;
	}
	*size = st.st_size;
	return fd;
}

// The temporary file to write, opened: the spare if it can be taken (held
// against other openers until it is closed), else a new one; *size is what
// it holds.
static int open_tmp(const std::string &tmp, const std::string &spare, off_t *size)
{
	*size = 0;
	if (!spare.empty() && !no_leases) {
		int fd = take_spare(tmp, spare, size);
		if (fd >= 0)
			return fd;
	}
	// Never through a link someone else put at the temporary name.
	int fd = open(tmp.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd >= 0 && ftruncate(fd, 0) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

void dhcpv6_ia_write_statefile(void)
{
	if (!config.dhcp_statefile)
		return;
	std::string tmp = std::string(config.dhcp_statefile) + ".tmp";
	const std::string &spare = spare_name();
	off_t was;
	int fd = open_tmp(tmp, spare, &was);
	if (fd < 0)
		return;
	// Nothing half written, nor an old spare, stays beside the file.
	auto abandon = [&] {
		close(fd);
		unlink(tmp.c_str());
	};
	if (lockf(fd, F_LOCK, 0) < 0) {
		abandon();
		return;
	}
	time_t now = telsid_time();
	time_t wall = time(nullptr);
	// Cached lines carry expiry times in wall-clock seconds: when the clock
	// was set (at boot, by the time client) since they were formatted, they
	// are all formatted again.
	static time_t offset;
	static bool have_offset;
	time_t off = wall - now;
	if (have_offset && (off - offset > 1 || offset - off > 1))
		dhcpv6_lease_touch_all();
	offset = off;
	have_offset = true;
	// The records' hashes in file order: any change of a hosts line, or of
	// their order, changes it.
	uint64_t digest = 0;
	static std::vector<struct iovec> out; // its storage serves every write
	out.clear();
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->dhcpv6 != MODE_SERVER)
			continue;
		auto add = [&](struct dhcp_assignment *a) {
			if (!(a->flags & OAF_BOUND) || a->managed_size < 0)
				return true;
			if (!cached_lines(iface, a, now, wall))
				return false;
			out.push_back({a->lease_buf, a->lease_len});
			if (a->digest_hash)
				digest = (digest ^ a->digest_hash) * 0x9e3779b97f4a7c15ull + 1;
			return true;
		};
		bool ok = true;
		if (const std::vector<struct dhcp_assignment *> *v = dhcpv6_ia_order(iface)) {
			for (size_t i = 0; ok && i < v->size(); i++) {
				// The records lie all over the heap: ask for the
				// next ones early.
				if (i + 8 < v->size())
					__builtin_prefetch((*v)[i + 8]);
				ok = add((*v)[i]);
			}
		} else {
			struct dhcp_assignment *a;
			list_for_each_entry(a, &iface->ia_assignments, head)
			{
				if (!(ok = add(a)))
					break;
			}
		}
		if (!ok) {
			abandon();
			return;
		}
	}
	size_t total = 0;
	for (const struct iovec &v : out)
		total += v.iov_len;
	// A spare is overwritten from its start and cut after the new end.
	bool ok = write_all(fd, out) && (was <= static_cast<off_t>(total) ||
	                                 ftruncate(fd, static_cast<off_t>(total)) == 0);
	close(fd);
	// The file about to be replaced becomes the next spare.
	if (ok && !spare.empty() && !no_leases)
		link(config.dhcp_statefile, spare.c_str());
	if (!ok || rename(tmp.c_str(), config.dhcp_statefile) < 0) {
		unlink(tmp.c_str());
		if (!spare.empty())
			unlink(spare.c_str());
		return;
	}
	if (!state_known || digest != state_digest) {
		state_known = true;
		state_digest = digest;
		if (config.dhcp_cb)
			run_trigger();
	}
}
