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

// The limit options rules, redirects and NAT rules share.
#define GORM_LIMIT_OPTIONS(T)                                                                      \
	GORM_OPT(T, "limit", gorm_parse_limit, limit), gorm_option<T>                              \
	{                                                                                          \
		"limit_burst",                                                                     \
		        [](T &r, const char *v) { return gorm_parse_int(v, r.limit.burst); },      \
		        false                                                                      \
	}

// The chain flags per family that only the state file carries, of
// defaults and zones.
inline bool gorm_parse_flags(const char *v, uint32_t &word)
{
	int n;
	if (!gorm_parse_int(v, n))
		return false;
	word = uint32_t(n);
	return true;
}
#define GORM_FLAG_OPTIONS(T)                                                                       \
	gorm_option<T>{"__flags_v4",                                                               \
	               [](T &o, const char *v) { return gorm_parse_flags(v, o.flags[0]); },        \
	               false},                                                                     \
	        gorm_option<T>                                                                     \
	{                                                                                          \
		"__flags_v6", [](T &o, const char *v) { return gorm_parse_flags(v, o.flags[1]); }, \
		        false                                                                      \
	}

// Runs every section of `type` in `p` through `fn(section)`.
template <typename F> void gorm_foreach_section(dalk_package *p, const char *type, F fn);

// Rules, redirects and NAT rules: the bus entries of `type`, then the
// sections of `type`. An enabled record joins `list` when all its options
// parsed and `check(state, origin, record)` accepts it; any other is dropped.
template <typename T, size_t N, typename Check>
void gorm_load_checked(gorm_load_ctx &c, const char *type, const gorm_option<T> (&options)[N],
                       Check check, std::vector<T *> &list);

#include <libdalk/dalk.h>

template <typename F> void gorm_foreach_section(dalk_package *p, const char *type, F fn)
{
	if (!p)
		return;
	dalk_foreach_section(p, s) if (!strcmp(s->type, type)) fn(s);
}

template <typename T, size_t N, typename Check>
void gorm_load_checked(gorm_load_ctx &c, const char *type, const gorm_option<T> (&options)[N],
                       Check check, std::vector<T *> &list)
{
	auto add = [&](const gorm_origin &o, T *r, bool ok) {
		if (r->enabled && !ok)
			gorm_warn_at(o, "skipped due to invalid options");
		if (!r->enabled || !ok || !check(c.state, o, *r)) {
			delete r;
			return;
		}
		list.push_back(r);
	};
	const std::string bus_kind = std::string("vesk ") + type;
	for (const gorm_bus_entry &e : *c.entries) {
		if (e.type != type)
			continue;
		gorm_origin o;
		o.kind = type;
		o.name = e.name;
		auto *r = new T;
		bool ok = gorm_apply_entry(e, bus_kind.c_str(), options, *r);
		add(o, r, ok);
	}
	gorm_foreach_section(c.package, type, [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		auto *r = new T;
		bool ok = gorm_apply_section(s, options, *r);
		add(o, r, ok);
	});
}
