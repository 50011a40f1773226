// Rules: bus entries of type "rule", then rule sections.
#include "loader.h"
#include "values.h"

namespace
{

using R = gorm_rule;

const gorm_option<R> rule_options[] = {
        GORM_OPT(R, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(R, "name", gorm_parse_string, name),
        GORM_OPT(R, "family", gorm_parse_family, family),
        GORM_OPT(R, "src", gorm_parse_device, src),
        GORM_OPT(R, "dest", gorm_parse_device, dest),
        GORM_OPT(R, "device", gorm_parse_string, device),
        GORM_OPT(R, "direction", gorm_parse_direction, direction),
        GORM_OPT(R, "ipset", gorm_parse_setmatch, ipset),
        GORM_OPT(R, "helper", gorm_parse_helpermatch, helper),
        GORM_OPT(R, "set_helper", gorm_parse_helpermatch, set_helper),
        GORM_APPEND(R, "proto", gorm_parse_proto, proto),
        GORM_NETWORKS(R, "src_ip", src_ip),
        GORM_LIST(R, "src_mac", gorm_parse_mac, src_mac),
        GORM_LIST(R, "src_port", gorm_parse_port, src_port),
        GORM_NETWORKS(R, "dest_ip", dest_ip),
        GORM_LIST(R, "dest_port", gorm_parse_port, dest_port),
        GORM_APPEND(R, "icmp_type", gorm_parse_icmp_type, icmp_type),
        GORM_OPT(R, "extra", gorm_parse_string, extra),
        GORM_LIMIT_OPTIONS(R),
        GORM_TIME_OPTIONS(R),
        GORM_OPT(R, "mark", gorm_parse_mark, mark),
        GORM_OPT(R, "set_mark", gorm_parse_mark, set_mark),
        GORM_OPT(R, "set_xmark", gorm_parse_mark, set_xmark),
        GORM_OPT(R, "dscp", gorm_parse_dscp, dscp),
        GORM_OPT(R, "set_dscp", gorm_parse_dscp, set_dscp),
        GORM_OPT(R, "target", gorm_parse_target, target),
};

} // namespace

// Shared by rules, redirects and NAT rules: zone, ipset and helper references.
bool gorm_resolve_zone(gorm_state *s, const gorm_origin &o, const gorm_device &d, gorm_zone *&out)
{
	out = nullptr;
	if (!d.set || d.any)
		return true;
	out = gorm_lookup_zone(s, d.name);
	if (!out) {
		gorm_warn_at(o, "refers to not existing zone '%s'", d.name.c_str());
		return false;
	}
	return true;
}

bool gorm_resolve_ipset(gorm_state *s, const gorm_origin &o, gorm_setmatch &m)
{
	if (!m.set)
		return true;
	if (s->disable_ipsets) {
		gorm_warn_at(o, "skipped due to disabled ipset support");
		return false;
	}
	m.ptr = gorm_lookup_ipset(s, m.name);
	if (!m.ptr) {
		gorm_warn_at(o, "refers to unknown ipset '%s'", m.name.c_str());
		return false;
	}
	return true;
}

bool gorm_resolve_helper(gorm_state *s, const gorm_origin &o, gorm_helpermatch &m)
{
	if (!m.set)
		return true;
	m.ptr = gorm_lookup_helper(s, m.name);
	if (!m.ptr) {
		gorm_warn_at(o, "refers to unknown CT helper '%s'", m.name.c_str());
		return false;
	}
	return true;
}

namespace
{

const char *target_name(int t)
{
	return gorm_flag_name(t);
}

bool check(gorm_state *st, const gorm_origin &o, R &r)
{
	if (r.src.invert || r.dest.invert) {
		gorm_warn_at(o, "must not have inverted 'src' or 'dest' options");
		return false;
	}
	if (!gorm_resolve_zone(st, o, r.src, r.src_zone) ||
	    !gorm_resolve_zone(st, o, r.dest, r.dest_zone))
		return false;
	if (!gorm_resolve_ipset(st, o, r.ipset))
		return false;
	if (!gorm_resolve_helper(st, o, r.helper) || !gorm_resolve_helper(st, o, r.set_helper))
		return false;
	if ((r.target == GORM_NOTRACK || r.target == GORM_HELPER) && !r.src_zone) {
		gorm_warn_at(o, "is set to target %s but has no source assigned",
		             target_name(r.target));
		return false;
	}
	if (r.target == GORM_MARK && !r.set_mark.set && !r.set_xmark.set) {
		gorm_warn_at(
		        o, "is set to target MARK but specifies neither 'set_mark' nor 'set_xmark' "
		           "option");
		return false;
	}
	if (r.target == GORM_DSCP && !r.set_dscp.set) {
		gorm_warn_at(o, "is set to target DSCP but specifies no 'set_dscp' option");
		return false;
	}
	if (r.set_mark.invert || r.set_xmark.invert || r.set_dscp.invert) {
		gorm_warn_at(o, "must not have inverted 'set_mark', 'set_xmark' or 'set_dscp'");
		return false;
	}
	if (r.target == GORM_HELPER && !r.set_helper.set) {
		gorm_warn_at(o, "is set to target HELPER but specifies no 'set_helper' option");
		return false;
	}
	if (r.target == GORM_HELPER && r.set_helper.invert) {
		gorm_warn_at(o, "must not have inverted 'set_helper' option");
		return false;
	}
	if (!r.src_zone && !r.dest_zone && !r.src.any && !r.dest.any)
		gorm_warn_at(o,
		             "has neither a source nor a destination zone assigned - assuming an "
		             "output rule");
	if (r.proto.empty()) {
		gorm_warn_at(o, "does not specify a protocol, assuming TCP+UDP");
		gorm_parse_proto("tcpudp", r.proto);
	}
	if (!r.target) {
		gorm_warn_at(o, "has no target specified, defaulting to REJECT");
		r.target = GORM_REJECT;
	} else if (r.target == GORM_DNAT || r.target == GORM_SNAT || r.target == GORM_MASQUERADE) {
		gorm_warn_at(o, "has invalid target specified, defaulting to REJECT");
		r.target = GORM_REJECT;
	}
	if (r.target == GORM_NOTRACK || r.target == GORM_HELPER)
		gorm_set_flag(r.src_zone->flags, r.target);
	else if (r.dest_zone)
		gorm_set_flag(r.dest_zone->flags, r.target);
	else if (r.src_zone && r.src_zone->log &&
	         (r.target == GORM_REJECT || r.target == GORM_DROP))
		gorm_set_flag(r.src_zone->flags, r.target + 10);
	return true;
}

} // namespace

void gorm_load_rules(gorm_load_ctx &c)
{
	gorm_load_checked(c, "rule", rule_options, check, c.state->rules);
}
