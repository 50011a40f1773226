#include "commands.h"

#include "chains.h"
#include "fw_lock.h"
#include "ipt.h"
#include "output.h"
#include "side_effects.h"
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

void set_running_both(gorm_run &r, int family, bool on)
{
	set_running(r.run, family, on);
	set_running(r.config, family, on);
}

// What follows a populated start or reload: stale conntrack entries,
// kernel settings, scripts, events and the state file.
void finish(gorm_run &r, bool reload)
{
	gorm_state *cfg = r.config;
	if (r.print_family)
		return;
	gorm_flush_conntrack(r.run);
	gorm_tcp_settings(cfg->defaults);
	gorm_run_scripts(cfg, reload);
	gorm_send_events(cfg, true);
	gorm_write_state_file(cfg);
}

int start(gorm_run &r)
{
	bool populated = false;
	gorm_state *cfg = r.config;
	for (int f : families) {
		if (!r.print_family && !cfg->disable_ipsets)
			gorm_create_ipsets(cfg, f, false);
		if (f == GORM_FAMILY_V6 && cfg->defaults.disable_ipv6)
			continue;
		if (r.print_family) {
			if (f != r.print_family)
				continue;
		} else if (running(r.run, f)) {
			gorm_warn("The %s firewall appears to be started already. If it is indeed "
			          "empty, remove the %s file and retry.",
			          gorm_family_name(f), GORM_STATE_FILE);
			continue;
		}
		populate_family(r, f, false);
		if (!r.print_family)
			gorm_feed_restores(cfg, f, false);
		set_running_both(r, f, true);
		populated = true;
	}
	if (populated)
		finish(r, false);
	return populated && !gorm_ipt_failed ? 0 : 1;
}

// complete: every table purged (flush, restart); else what the run model
// records is cleared (stop). The exit status of stop.
int stop(gorm_run &r, bool complete)
{
	if (!complete && !r.run) {
		gorm_warn("The firewall appears to be stopped. Use the 'flush' command to "
		          "forcefully purge all rules.");
		return 1;
	}
	if (r.run)
		gorm_send_events(r.run, false);
	bool processed = false;
	for (int f : families) {
		if (!complete && !running(r.run, f))
			continue;
		for (int t = GORM_TABLE_FILTER; t <= GORM_TABLE_RAW; t++) {
			gorm_ipt *h = gorm_ipt_open(f, t);
			if (!h)
				continue;
			gorm_info(" * %sing %s %s table", complete ? "Flush" : "Clear",
			          gorm_family_name(f), gorm_table_name(t));
			if (complete) {
				gorm_purge(h);
			} else {
				gorm_clear_rules(h, r.run, false);
				gorm_clear_zones(h, r.run, false);
			}
			gorm_ipt_commit(h);
			gorm_ipt_close(h);
		}
		set_running_both(r, f, false);
		processed = true;
	}
	if (r.run && !r.run->disable_ipsets)
		for (int f : families)
			gorm_destroy_ipsets(r.run, f, false);
	if (complete)
		gorm_flush_conntrack(nullptr);
	if (processed && r.run)
		gorm_write_state_file(r.run);
	return processed && !gorm_ipt_failed ? 0 : 1;
}

int reload(gorm_run &r)
{
	if (!r.run)
		return start(r);
	gorm_state *cfg = r.config, *run = r.run;
	gorm_send_events(run, false);
	bool populated = false;
	for (int f : families) {
		if (running(run, f)) {
			for (int t = GORM_TABLE_FILTER; t <= GORM_TABLE_RAW; t++) {
				gorm_ipt *h = gorm_ipt_open(f, t);
				if (!h)
					continue;
				gorm_info(" * Clearing %s %s table", gorm_family_name(f),
				          gorm_table_name(t));
				gorm_clear_rules(h, run, true);
				gorm_clear_zones(h, run, true);
				gorm_ipt_commit(h);
				gorm_ipt_close(h);
			}
			for (gorm_ipset *set : run->ipsets) {
				if (set->family != f)
					continue;
				gorm_ipset *now = nullptr;
				for (gorm_ipset *c : cfg->ipsets)
					if (c->name == set->name && c->family == f)
						now = c;
				set->reload_set = now ? now->reload_set : true;
			}
			if (!run->disable_ipsets)
				gorm_destroy_ipsets(run, f, true);
			set_running_both(r, f, false);
		}
		if (f == GORM_FAMILY_V6 && cfg->defaults.disable_ipv6)
			continue;
		if (!cfg->disable_ipsets)
			gorm_create_ipsets(cfg, f, true);
		populate_family(r, f, true);
		gorm_feed_restores(cfg, f, true);
		set_running_both(r, f, true);
		populated = true;
	}
	if (!populated)
		return 1;
	finish(r, true);
	return gorm_ipt_failed ? 1 : 0;
}

void gc_family(int family)
{
	for (int t = GORM_TABLE_FILTER; t <= GORM_TABLE_RAW; t++) {
		gorm_ipt *h = gorm_ipt_open(family, t);
		if (!h)
			continue;
		bool v4 = family == GORM_FAMILY_V4;
		for (bool again = true; again;) {
			again = false;
			for (const std::string &c : gorm_ipt_chains(h)) {
				if (v4)
					gorm_warn("C=%s\n", c.c_str());
				if (!gorm_ipt_is_removable(h, c.c_str()))
					continue;
				gorm_ipt_delete(h, false, c.c_str());
				if (v4)
					gorm_warn("D=%s\n", c.c_str());
				again = true;
				break;
			}
		}
		gorm_ipt_commit(h);
		gorm_ipt_close(h);
	}
}

// Takes the lock and the run model, runs the command, releases the lock.
template <typename F> int locked(gorm_run &r, bool ipsets_off, F fn)
{
	if (!gorm_lock())
		return 1;
	r.run = gorm_load_run_model(r.bus, ipsets_off);
	int ret = fn();
	gorm_unlock();
	return ret;
}

} // namespace

int gorm_cmd_start(gorm_run &r)
{
	return locked(r, r.config->disable_ipsets, [&] { return start(r); });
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
	return locked(r, true, [&] { return start(r); });
}

int gorm_cmd_stop(gorm_run &r)
{
	return locked(r, r.config->disable_ipsets, [&] { return stop(r, false); });
}

int gorm_cmd_flush(gorm_run &r)
{
	return locked(r, r.config->disable_ipsets, [&] {
		stop(r, true);
		return 0;
	});
}

int gorm_cmd_restart(gorm_run &r)
{
	return locked(r, r.config->disable_ipsets, [&] {
		stop(r, true);
		return start(r);
	});
}

int gorm_cmd_reload(gorm_run &r)
{
	return locked(r, r.config->disable_ipsets, [&] { return reload(r); });
}

int gorm_cmd_gc(gorm_run &r)
{
	if (!gorm_lock())
		return 1;
	gc_family(GORM_FAMILY_V4);
	if (!r.config->defaults.disable_ipv6)
		gc_family(GORM_FAMILY_V6);
	gorm_unlock();
	return 0;
}

namespace
{

gorm_zone *zone_with_device(gorm_state *s, const char *dev)
{
	for (gorm_zone *z : s->zones)
		for (const gorm_device &d : z->devices)
			if (d.name == dev)
				return z;
	return nullptr;
}

} // namespace

int gorm_cmd_network(gorm_run &r, const char *net)
{
	for (gorm_zone *z : r.config->zones)
		for (const gorm_device &n : z->networks)
			if (n.name == net) {
				printf("%s\n", z->name.c_str());
				return 0;
			}
	return 1;
}

int gorm_cmd_device(gorm_run &r, const char *dev)
{
	gorm_zone *z = zone_with_device(r.config, dev);
	if (!z)
		return 1;
	printf("%s\n", z->name.c_str());
	return 0;
}

int gorm_cmd_zone(gorm_run &r, const char *zone, const char *dev)
{
	gorm_zone *z = gorm_lookup_zone(r.config, zone);
	if (!z)
		return 1;
	for (const gorm_device &d : z->devices) {
		if (dev && d.name != dev)
			continue;
		printf("%s\n", d.name.c_str());
		if (dev)
			return 0;
	}
	return dev ? 1 : 0;
}
