// Table handles and the packet-filter lock shared with the iptables commands.
#include "ipt_internal.h"
#include "output.h"
#include "xt_registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#define GORM_XTABLES_LOCK "/var/run/xtables.lock"

bool gorm_ipt_debug;
bool gorm_ipt_failed;

const char *gorm_table_name(int table)
{
	static const char *const names[] = {"filter", "nat", "mangle", "raw"};
	return table >= 0 && table < 4 ? names[table] : "";
}

const char *gorm_family_name(int family)
{
	return family == GORM_FAMILY_V6 ? "IPv6" : "IPv4";
}

namespace
{

int take_lock()
{
	for (;;) {
		int fd = open(GORM_XTABLES_LOCK, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
		if (fd < 0) {
			gorm_warn("Cannot create lock file %s: %s", GORM_XTABLES_LOCK,
			          strerror(errno));
		} else if (flock(fd, LOCK_EX) < 0) {
			gorm_warn("Cannot acquire exclusive lock: %s", strerror(errno));
			close(fd);
		} else {
			return fd;
		}
		gorm_warn("Currently busy xtables.lock - wait 1 second");
		sleep(1);
	}
}

void release_lock(int fd)
{
	flock(fd, LOCK_UN);
	close(fd);
}

} // namespace

// Fatal errors of the extension library: while a rule is handled they
// abandon that rule (see the rule builder); elsewhere they end the run.
extern "C" __attribute__((noreturn, format(printf, 2, 3))) void
gorm_xt_exit_error(enum xtables_exittype status, const char *msg, ...);

static xtables_globals gorm_xt_globals = {
        .option_offset = 0,
        .program_name = "gorm",
        .program_version = XTABLES_VERSION,
        .orig_opts = nullptr,
        .opts = nullptr,
        .exit_err = gorm_xt_exit_error,
        .compat_rev = xtables_compatible_revision,
};

gorm_ipt *gorm_ipt_open(int family, int table)
{
	int fd = take_lock();
	bool v6 = family == GORM_FAMILY_V6;
	xtables_init_all(&gorm_xt_globals, v6 ? NFPROTO_IPV6 : NFPROTO_IPV4);
	xtc_handle *h = v6 ? ip6tc_init(gorm_table_name(table)) : iptc_init(gorm_table_name(table));
	if (!h) {
		release_lock(fd);
		return nullptr;
	}
	xtables_set_nfproto(v6 ? NFPROTO_IPV6 : NFPROTO_IPV4);
	gorm_xt_reregister();
	auto *ipt = new gorm_ipt{family, table, h, fd};
	return ipt;
}

void gorm_ipt_close(gorm_ipt *h)
{
	if (!h)
		return;
	if (gorm_v6(h))
		ip6tc_free(h->h);
	else
		iptc_free(h->h);
	release_lock(h->lock_fd);
	delete h;
}

const char *gorm_ipt_strerror(gorm_ipt *h)
{
	return gorm_v6(h) ? ip6tc_strerror(errno) : iptc_strerror(errno);
}

bool gorm_ipt_commit(gorm_ipt *h)
{
	bool ok = gorm_v6(h) ? ip6tc_commit(h->h) : iptc_commit(h->h);
	if (!ok) {
		gorm_warn(gorm_v6(h) ? "ip6tc_commit(): %s" : "iptc_commit(): %s",
		          gorm_ipt_strerror(h));
		gorm_ipt_failed = true;
	}
	return ok;
}

void gorm_ipt_debug_prefix(gorm_ipt *h)
{
	printf("%s -t %s ", gorm_v6(h) ? "ip6tables" : "iptables", gorm_table_name(h->table));
}
