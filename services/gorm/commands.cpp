#include "commands.h"

#include "chains.h"
#include "fw_lock.h"
#include "ipt.h"
#include "output.h"
#include "state.h"
#include "state_file.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

gorm_run::~gorm_run()
{
	delete run;
	delete config;
}

void gorm_usage()
{
	fprintf(stderr, "gorm [-4] [-6] [-q] print\n"
	                "gorm [-q] {start|stop|flush|reload|restart}\n"
	                "gorm [-q] network {net}\n"
	                "gorm [-q] device {dev}\n"
	                "gorm [-q] zone {zone} [dev]\n");
}

namespace
{

const int families[] = {GORM_FAMILY_V4, GORM_FAMILY_V6};

uint32_t running_bit(int family)
{
	return gorm_bit(family == GORM_FAMILY_V6 ? GORM_IPV6 : GORM_IPV4);
}

bool running(gorm_state *s, int family)
{
	return s && (s->defaults.flags[gorm_word(family)] & running_bit(family));
}

void set_running(gorm_state *s, int family, bool on)
{
	if (!s)
		return;
	uint32_t &w = s->defaults.flags[gorm_word(family)];
	w = on ? w | running_bit(family) : w & ~running_bit(family);
}

// A table is probed by opening it: a namespace creates its tables on
// first use, so the kernel's list of tables is no reason to skip one.
gorm_ipt *open_table(int family, int table)
{
	gorm_ipt *h = gorm_ipt_open(family, table);
	if (!h && table == GORM_TABLE_FILTER)
		gorm_warn("Cannot open the %s %s table", gorm_family_name(family),
		          gorm_table_name(table));
	return h;
}

void populate_family(gorm_run &r, int family, bool reload)
{
	for (int t = GORM_TABLE_FILTER; t <= GORM_TABLE_RAW; t++) {
		gorm_ipt *h = open_table(family, t);
		if (!h)
			continue;
		gorm_info(" * Populating %s %s table", gorm_family_name(family),
		          gorm_table_name(t));
		gorm_populate(h, r.config, reload);
		if (!r.print_family)
			gorm_ipt_commit(h);
		gorm_ipt_close(h);
	}
}

int start(gorm_run &r)
{
	bool populated = false;
	gorm_state *cfg = r.config;
	for (int f : families) {
		if (f == GORM_FAMILY_V6 && cfg->defaults.disable_ipv6)
			continue;
		if (r.print_family) {
			if (f != r.print_family)
				continue;
		} else if (running(r.run, f)) {
			gorm_warn("The %s firewall appears to be started already. If it is indeed "
			          "empty, "
			          "remove the %s file and retry.",
			          gorm_family_name(f), GORM_STATE_FILE);
			continue;
		}
		populate_family(r, f, false);
		set_running(r.run, f, true);
		set_running(cfg, f, true);
		populated = true;
	}
	if (populated && !r.print_family)
		gorm_write_state_file(cfg);
	return populated && !gorm_ipt_failed ? 0 : 1;
}

} // namespace

int gorm_cmd_start(gorm_run &r)
{
	if (!gorm_lock())
		return 1;
	r.run = gorm_load_run_model(r.bus, r.config->disable_ipsets);
	int ret = start(r);
	gorm_unlock();
	return ret;
}

int gorm_cmd_print(gorm_run &r, int family)
{
	if (family == GORM_FAMILY_V6 && r.config->defaults.disable_ipv6)
		gorm_warn("IPv6 rules globally disabled in configuration");
	int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		fflush(stderr);
		dup2(fd, STDERR_FILENO);
		close(fd);
	}
	r.config->disable_ipsets = true;
	gorm_ipt_debug = true;
	r.print_family = family;
	if (!gorm_lock())
		return 1;
	r.run = gorm_load_run_model(r.bus, true);
	int ret = start(r);
	gorm_unlock();
	return ret;
}

int gorm_cmd_stop(gorm_run &r)
{
	if (!gorm_lock())
		return 1;
	r.run = gorm_load_run_model(r.bus, r.config->disable_ipsets);
	if (!r.run) {
		gorm_warn(
		        "The firewall appears to be stopped. Use the 'flush' command to forcefully "
		        "purge all rules.");
		gorm_unlock();
		return 1;
	}
	bool processed = false;
	for (int f : families) {
		if (!running(r.run, f))
			continue;
		for (int t = GORM_TABLE_FILTER; t <= GORM_TABLE_RAW; t++) {
			gorm_ipt *h = gorm_ipt_open(f, t);
			if (!h)
				continue;
			gorm_info(" * Clearing %s %s table", gorm_family_name(f),
			          gorm_table_name(t));
			gorm_clear_rules(h, r.run, false);
			gorm_clear_zones(h, r.run, false);
			gorm_ipt_commit(h);
			gorm_ipt_close(h);
		}
		set_running(r.run, f, false);
		set_running(r.config, f, false);
		processed = true;
	}
	if (processed)
		gorm_write_state_file(r.run);
	gorm_unlock();
	return processed && !gorm_ipt_failed ? 0 : 1;
}
