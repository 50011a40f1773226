#include "side_effects.h"

#include "cmd_pipe.h"
#include "ipset_kernel.h"
#include "output.h"
#include "values.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char *gorm_conntrack_file()
{
	const char *p = getenv("GORM_CONNTRACK_FILE");
	return p && *p ? p : "/proc/net/nf_conntrack";
}

namespace
{

const char *const ipset_args[] = {"-exist", "-", nullptr};

bool open_ipset_pipe(bool &opened)
{
	if (!opened)
		opened = gorm_pipe_open("ipset", ipset_args);
	return opened;
}

// Waits briefly for sets to appear or vanish in the kernel.
void wait_sets(gorm_state *s, bool present)
{
	for (gorm_ipset *set : s->ipsets) {
		if (!set->external.empty())
			continue;
		for (int i = 0; i < 11; i++) {
			if (gorm_ipset_exists(set->name.c_str()) == present)
				break;
			usleep(10);
		}
	}
}

void write_create(gorm_ipset *set)
{
	static const char *const methods[] = {"", "bitmap", "hash", "list"};
	static const char *const types[] = {"", "ip", "port", "mac", "net", "set"};
	gorm_info(" * Creating ipset %s", set->name.c_str());
	gorm_pipe_printf("create %s %s", set->name.c_str(),
	                 set->method > 0 && set->method < 4 ? methods[set->method] : "");
	bool first = true;
	for (const gorm_ipset_type &t : set->match) {
		gorm_pipe_printf("%c%s", first ? ':' : ',',
		                 t.type > 0 && t.type < 6 ? types[t.type] : "");
		first = false;
	}
	if (set->method == 2)
		gorm_pipe_printf(" family inet%s", set->family == GORM_FAMILY_V6 ? "6" : "");
	if (set->iprange.set) {
		const gorm_address &a = set->iprange;
		if (a.range)
			gorm_pipe_printf(" range %s-%s",
			                 gorm_address_text(a.family, a.addr).c_str(),
			                 gorm_address_text(a.family, a.mask).c_str());
		else
			gorm_pipe_printf(" range %s/%d",
			                 gorm_address_text(a.family, a.addr).c_str(),
			                 gorm_mask_prefix(a.family, a.mask));
	} else if (set->portrange.set) {
		gorm_pipe_printf(" range %u-%u", set->portrange.min, set->portrange.max);
	}
	if (set->timeout > 0)
		gorm_pipe_printf(" timeout %u", unsigned(set->timeout));
	if (set->maxelem > 0)
		gorm_pipe_printf(" maxelem %u", unsigned(set->maxelem));
	if (set->netmask > 0)
		gorm_pipe_printf(" netmask %u", unsigned(set->netmask));
	if (set->hashsize > 0)
		gorm_pipe_printf(" hashsize %u", unsigned(set->hashsize));
	if (set->counters)
		gorm_pipe_printf(" counters");
	if (set->comment)
		gorm_pipe_printf(" comment");
	gorm_pipe_printf("\n");
	for (const std::string &e : set->entries)
		gorm_pipe_printf("add %s %s\n", set->name.c_str(), e.c_str());
	if (set->loadfile.empty())
		return;
	gorm_info("   * Loading file %s", set->loadfile.c_str());
	FILE *f = fopen(set->loadfile.c_str(), "r");
	if (!f) {
		gorm_info("     ! Skipping due to open error: %s", strerror(errno));
		return;
	}
	char line[128];
	while (fgets(line, sizeof(line), f)) {
		const char *p = line + strspn(line, " \t");
		if (*p && *p != '#' && *p != '\n')
			gorm_pipe_printf("add %s %s", set->name.c_str(), line);
	}
	fclose(f);
}

// Descriptors 0 to 2 of a child on /dev/null.
void null_stdio()
{
	int fd = open("/dev/null", O_RDWR);
	if (fd < 0)
		return;
	for (int i = 0; i < 3; i++)
		if (fd != i)
			dup2(fd, i);
	if (fd > 2)
		close(fd);
}

int wait_status(pid_t pid)
{
	int status = 0;
	while (waitpid(pid, &status, 0) < 0)
		if (errno != EINTR)
			return -1;
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	return 128 + WTERMSIG(status);
}

} // namespace

void gorm_create_ipsets(gorm_state *cfg, int family, bool reload)
{
	bool opened = false;
	for (gorm_ipset *set : cfg->ipsets) {
		if (set->family != family || !set->external.empty())
			continue;
		if (reload && !set->reload_set && gorm_ipset_exists(set->name.c_str()))
			continue;
		if (!open_ipset_pipe(opened))
			return;
		write_create(set);
	}
	if (!opened)
		return;
	gorm_pipe_printf("quit\n");
	gorm_pipe_close();
	wait_sets(cfg, true);
}

void gorm_destroy_ipsets(gorm_state *run, int family, bool reload)
{
	bool opened = false;
	for (gorm_ipset *set : run->ipsets) {
		if (set->family != family || (reload && !set->reload_set))
			continue;
		if (!open_ipset_pipe(opened))
			return;
		gorm_info(" * Deleting ipset %s", set->name.c_str());
		gorm_pipe_printf("flush %s\ndestroy %s\n", set->name.c_str(), set->name.c_str());
	}
	if (!opened)
		return;
	gorm_pipe_printf("quit\n");
	gorm_pipe_close();
	wait_sets(run, false);
}

void gorm_run_script(const gorm_include &inc)
{
	gorm_info(" * Running script '%s'", inc.path.c_str());
	struct stat st;
	if (stat(inc.path.c_str(), &st) < 0) {
		gorm_info("   ! Skipping due to path error: %s", strerror(errno));
		return;
	}
	// A path published by a service must name a script file outright.
	if (inc.from_bus && (inc.path[0] != '/' || !S_ISREG(st.st_mode))) {
		gorm_info("   ! Skipping due to path error: %s",
		          strerror(S_ISREG(st.st_mode) ? EINVAL : EISDIR));
		return;
	}
	// The path reaches the shell as an argument, never as command text;
	// "./" keeps "." from searching PATH for a bare name.
	std::string path = inc.path.find('/') == std::string::npos ? "./" + inc.path : inc.path;
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid < 0) {
		gorm_info("   ! Failed with exit code %u", 127u);
		return;
	}
	if (pid == 0) {
		int fd = open("/dev/null", O_RDONLY);
		if (fd >= 0 && fd != STDIN_FILENO) {
			dup2(fd, STDIN_FILENO);
			close(fd);
		}
		execl("/bin/sh", "sh", "-c",
		      "config() { echo \"You cannot use DALK in firewall includes!\" >&2; exit 1; "
		      "}; . \"$1\"",
		      "sh", path.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	int code = wait_status(pid);
	if (code)
		gorm_info("   ! Failed with exit code %u", unsigned(code));
}

void gorm_run_scripts(gorm_state *cfg, bool reload)
{
	for (gorm_include *inc : cfg->includes)
		if (inc->type == 0 && inc->enabled && (!reload || inc->reload))
			gorm_run_script(*inc);
}

void gorm_feed_restores(gorm_state *cfg, int family, bool reload)
{
	static const char *const args[] = {"--noflush", nullptr};
	bool opened = false;
	for (gorm_include *inc : cfg->includes) {
		if (inc->type != 1 || (inc->family && inc->family != family) ||
		    (reload && !inc->reload))
			continue;
		if (!opened) {
			opened = gorm_pipe_open(family == GORM_FAMILY_V6 ? "ip6tables-restore"
			                                                 : "iptables-restore",
			                        args);
			if (!opened)
				return;
		}
		gorm_info(" * Loading include '%s'", inc->path.c_str());
		FILE *f = fopen(inc->path.c_str(), "r");
		if (!f) {
			gorm_info("   ! Skipping due to open error: %s", strerror(errno));
			continue;
		}
		char buf[1024];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf) - 1, f)) > 0)
			gorm_pipe_write(buf, n);
		fclose(f);
	}
	if (opened)
		gorm_pipe_close();
}

namespace
{

bool carried(const gorm_zone *z, const gorm_address &a, ifaddrs *list)
{
	for (ifaddrs *i = list; i; i = i->ifa_next) {
		if (!i->ifa_addr)
			continue;
		if (!gorm_zone_has_device(z, i->ifa_name))
			continue;
		if (i->ifa_addr->sa_family == AF_INET && a.family == GORM_FAMILY_V4 &&
		    !memcmp(&reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, a.addr, 4))
			return true;
		if (i->ifa_addr->sa_family == AF_INET6 && a.family == GORM_FAMILY_V6 &&
		    !memcmp(reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr.s6_addr,
		            a.addr, 16))
			return true;
	}
	return false;
}

} // namespace

void gorm_flush_conntrack(gorm_state *run)
{
	const char *path = gorm_conntrack_file();
	if (!run) {
		FILE *f = fopen(path, "w");
		if (!f)
			return;
		gorm_info(" * Flushing conntrack table ...");
		fputs("f\n", f);
		fclose(f);
		return;
	}
	ifaddrs *list = nullptr;
	if (getifaddrs(&list) < 0) {
		gorm_warn("Cannot get interface addresses: %s", strerror(errno));
		return;
	}
	FILE *f = fopen(path, "w");
	if (f) {
		for (gorm_zone *z : run->zones)
			for (const gorm_address &a : z->addrs) {
				if (!a.set || carried(z, a, list))
					continue;
				std::string text = gorm_address_text(a.family, a.addr);
				gorm_info(" * Flushing conntrack: %s", text.c_str());
				fprintf(f, "%s\n", text.c_str());
				fflush(f);
			}
		fclose(f);
	}
	freeifaddrs(list);
}

void gorm_tcp_settings(const gorm_defaults &d)
{
	struct {
		const char *name;
		unsigned value;
	} settings[] = {
	        {"ecn", unsigned(d.tcp_ecn)},
	        {"syncookies", d.tcp_syncookies ? 1u : 0u},
	        {"window_scaling", d.tcp_window_scaling ? 1u : 0u},
	};
	for (const auto &s : settings) {
		gorm_info(" * Set tcp_%s to %s", s.name, s.value ? "on" : "off");
		char path[64];
		snprintf(path, sizeof(path), "/proc/sys/net/ipv4/tcp_%s", s.name);
		FILE *f = fopen(path, "w");
		if (!f) {
			gorm_info("   ! Unable to write value: %s", strerror(errno));
			continue;
		}
		fprintf(f, "%u\n", s.value);
		fclose(f);
	}
}

void gorm_send_events(gorm_state *m, bool add)
{
	for (gorm_zone *z : m->zones) {
		if (!add && !(z->flags[0] & gorm_bit(GORM_ADD_EVENTS)))
			continue;
		for (const gorm_device &d : z->devices) {
			if (d.network.empty())
				continue;
			fflush(stdout);
			fflush(stderr);
			pid_t pid = fork();
			if (pid < 0) {
				gorm_warn("Unable to fork(): %s\n", strerror(errno));
				continue;
			}
			if (pid)
				continue;
			null_stdio();
			if (chdir("/") < 0)
				_exit(1);
			clearenv();
			setenv("ACTION", add ? "add" : "remove", 1);
			setenv("ZONE", z->name.c_str(), 1);
			setenv("INTERFACE", d.network.c_str(), 1);
			setenv("DEVICE", d.name.c_str(), 1);
			execl("/sbin/hotplug-call", "hotplug-call", "firewall",
			      static_cast<char *>(nullptr));
			_exit(127);
		}
		if (add)
			z->flags[0] |= gorm_bit(GORM_ADD_EVENTS);
		else
			z->flags[0] &= ~gorm_bit(GORM_ADD_EVENTS);
	}
}
