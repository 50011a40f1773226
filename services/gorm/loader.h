// Building a model: defaults, helpers, ipsets, zones, rules, redirects,
// NAT rules, forwardings and includes, each list in load order.
#pragma once

#include "model.h"
#include "options.h"
#include "values.h"

#include <vector>

struct dalk_package;

// Everything a loader needs: the package, the bus entries, the model.
struct gorm_load_ctx {
	gorm_state *state;
	dalk_package *package;
	dalk_package *helpers; // /usr/share/gorm/helpers.conf, or null
	const std::vector<gorm_bus_entry> *entries;
};

void gorm_load_defaults(gorm_load_ctx &c);
void gorm_load_helpers(gorm_load_ctx &c);
void gorm_load_ipsets(gorm_load_ctx &c);
void gorm_load_zones(gorm_load_ctx &c);
void gorm_load_rules(gorm_load_ctx &c);
void gorm_load_redirects(gorm_load_ctx &c);
void gorm_load_nats(gorm_load_ctx &c);
void gorm_load_forwardings(gorm_load_ctx &c);
void gorm_load_includes(gorm_load_ctx &c);

// Whether the kernel lists a target in /proc/net/ip_tables_targets.
bool gorm_kernel_has_target(const char *name);
// Both words get `flag`; `word` only the IPv4 one (index 0).
inline void gorm_set_flag(uint32_t *words, int flag, bool both = true)
{
	words[0] |= gorm_bit(flag);
	if (both)
		words[1] |= gorm_bit(flag);
}

// Zone, ipset and helper references of rules, redirects and NAT rules;
// false (with the warning) when the reference cannot be resolved.
bool gorm_resolve_zone(gorm_state *s, const gorm_origin &o, const gorm_device &d, gorm_zone *&out);
bool gorm_resolve_ipset(gorm_state *s, const gorm_origin &o, gorm_setmatch &m);
bool gorm_resolve_helper(gorm_state *s, const gorm_origin &o, gorm_helpermatch &m);

// The time options rules, redirects and NAT rules share.
#define GORM_TIME_OPTIONS(T)                                                                       \
	GORM_OPT(T, "utc_time", gorm_parse_bool, time.utc),                                        \
	        gorm_option<T>{"start_date",                                                       \
	                       [](T &r, const char *v) {                                           \
		                       return r.time.has_datestart =                               \
		                                      gorm_parse_date(v, r.time.datestart);        \
	                       },                                                                  \
	                       false},                                                             \
	        gorm_option<T>{"stop_date",                                                        \
	                       [](T &r, const char *v) {                                           \
		                       return r.time.has_datestop =                                \
		                                      gorm_parse_date(v, r.time.datestop);         \
	                       },                                                                  \
	                       false},                                                             \
	        GORM_OPT(T, "start_time", gorm_parse_time, time.timestart),                        \
	        GORM_OPT(T, "stop_time", gorm_parse_time, time.timestop),                          \
	        GORM_OPT(T, "weekdays", gorm_parse_weekdays, time.weekdays),                       \
	        GORM_OPT(T, "monthdays", gorm_parse_monthdays, time.monthdays)

// Runs every section of `type` in `p` through `fn(section)`.
template <typename F> void gorm_foreach_section(dalk_package *p, const char *type, F fn);

#include <libdalk/dalk.h>

template <typename F> void gorm_foreach_section(dalk_package *p, const char *type, F fn)
{
	if (!p)
		return;
	dalk_foreach_section(p, s) if (!strcmp(s->type, type)) fn(s);
}
