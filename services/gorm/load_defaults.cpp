// The defaults section and its checks.
#include "loader.h"
#include "output.h"
#include "values.h"

#include <cstdio>
#include <cstring>

namespace
{

using D = gorm_defaults;

const gorm_option<D> defaults_options[] = {
        GORM_OPT(D, "input", gorm_parse_target, policy_input),
        GORM_OPT(D, "forward", gorm_parse_target, policy_forward),
        GORM_OPT(D, "output", gorm_parse_target, policy_output),
        GORM_OPT(D, "drop_invalid", gorm_parse_bool, drop_invalid),
        GORM_OPT(D, "tcp_reject_code", gorm_parse_reject_code, tcp_reject_code),
        GORM_OPT(D, "any_reject_code", gorm_parse_reject_code, any_reject_code),
        GORM_OPT(D, "syn_flood", gorm_parse_bool, syn_flood),
        GORM_OPT(D, "synflood_protect", gorm_parse_bool, syn_flood),
        gorm_option<D>{"synflood_rate",
                       [](D &d, const char *v) {
	                       int burst = d.syn_flood_rate.burst;
	                       if (!gorm_parse_limit(v, d.syn_flood_rate))
		                       return false;
	                       d.syn_flood_rate.burst = burst;
	                       return true;
                       },
                       false},
        GORM_OPT(D, "synflood_burst", gorm_parse_int, syn_flood_rate.burst),
        GORM_OPT(D, "tcp_syncookies", gorm_parse_bool, tcp_syncookies),
        GORM_OPT(D, "tcp_ecn", gorm_parse_int, tcp_ecn),
        GORM_OPT(D, "tcp_window_scaling", gorm_parse_bool, tcp_window_scaling),
        GORM_OPT(D, "accept_redirects", gorm_parse_bool, accept_redirects),
        GORM_OPT(D, "accept_source_route", gorm_parse_bool, accept_source_route),
        GORM_OPT(D, "auto_helper", gorm_parse_bool, auto_helper),
        GORM_OPT(D, "custom_chains", gorm_parse_bool, custom_chains),
        GORM_OPT(D, "disable_ipv6", gorm_parse_bool, disable_ipv6),
        GORM_OPT(D, "flow_offloading", gorm_parse_bool, flow_offloading),
        GORM_OPT(D, "flow_offloading_hw", gorm_parse_bool, flow_offloading_hw),
        GORM_FLAG_OPTIONS(D),
};

void check_policy(const gorm_origin &o, int &policy, const char *name)
{
	if (!policy)
		gorm_warn_at(o, "has no %s policy specified, defaulting to DROP", name);
	else if (policy != GORM_ACCEPT && policy != GORM_REJECT && policy != GORM_DROP)
		gorm_warn_at(o, "has invalid %s policy, defaulting to DROP", name);
	else
		return;
	policy = GORM_DROP;
}

} // namespace

bool gorm_kernel_has_target(const char *name)
{
	FILE *f = fopen("/proc/net/ip_tables_targets", "r");
	if (!f)
		return false;
	char line[12];
	bool found = false;
	while (!found && fgets(line, sizeof(line), f)) {
		line[strcspn(line, "\n")] = 0;
		found = !strcmp(line, name);
	}
	fclose(f);
	return found;
}

void gorm_load_defaults(gorm_load_ctx &c)
{
	D &d = c.state->defaults;
	d = D{};
	d.syn_flood_rate.rate = 25;
	d.syn_flood_rate.unit = GORM_LIMIT_SECOND;
	d.syn_flood_rate.burst = 50;
	bool seen = false;
	gorm_foreach_section(c.package, "defaults", [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		if (seen) {
			gorm_warn_at(o, "ignoring duplicate section");
			return;
		}
		seen = true;
		if (!gorm_apply_section(s, defaults_options, d))
			gorm_warn_at(o, "has invalid options");
		check_policy(o, d.policy_input, "input");
		check_policy(o, d.policy_output, "output");
		check_policy(o, d.policy_forward, "forward");
		if (d.any_reject_code == GORM_REJECT_TCP_RESET) {
			gorm_warn_at(o, "tcp-reset not valid for any_reject_code, defaulting to "
			                "port-unreach");
			d.any_reject_code = GORM_REJECT_PORT_UNREACH;
		}
		if (!gorm_kernel_has_target("FLOWOFFLOAD")) {
			gorm_warn_at(o, "requires unavailable target extension %s, disabling",
			             "FLOWOFFLOAD");
			d.flow_offloading = false;
		}
	});
}
