// NAT rules: bus entries of type "nat", then nat sections.
#include "loader.h"

namespace
{

using N = gorm_nat;

const gorm_option<N> nat_options[] = {
        GORM_OPT(N, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(N, "name", gorm_parse_string, name),
        GORM_OPT(N, "family", gorm_parse_family, family),
        GORM_OPT(N, "src", gorm_parse_device, src),
        GORM_OPT(N, "device", gorm_parse_string, device),
        GORM_OPT(N, "ipset", gorm_parse_setmatch, ipset),
        GORM_APPEND(N, "proto", gorm_parse_proto, proto),
        GORM_NETWORK(N, "src_ip", ip_src),
        GORM_OPT(N, "src_port", gorm_parse_port, port_src),
        GORM_NETWORK(N, "snat_ip", ip_snat),
        GORM_OPT(N, "snat_port", gorm_parse_port, port_snat),
        GORM_NETWORK(N, "dest_ip", ip_dest),
        GORM_OPT(N, "dest_port", gorm_parse_port, port_dest),
        GORM_OPT(N, "extra", gorm_parse_string, extra),
        GORM_LIMIT_OPTIONS(N),
        GORM_OPT(N, "connlimit_ports", gorm_parse_bool, connlimit_ports),
        GORM_TIME_OPTIONS(N),
        GORM_OPT(N, "mark", gorm_parse_mark, mark),
        GORM_OPT(N, "target", gorm_parse_target, target),
};

bool differs(int family, int other)
{
	return family && other && family != other;
}

bool check(gorm_state *st, const gorm_origin &o, N &r)
{
	if (r.src.invert) {
		gorm_warn_at(o, "must not have an inverted source");
		return false;
	}
	if (!gorm_resolve_zone(st, o, r.src, r.src_zone))
		return false;
	if (!gorm_resolve_ipset(st, o, r.ipset))
		return false;
	if (r.family) {
		if (r.src_zone && differs(r.family, r.src_zone->family)) {
			gorm_warn_at(o, "refers to source zone with different family");
			return false;
		}
		if (r.ipset.ptr && differs(r.family, r.ipset.ptr->family)) {
			gorm_warn_at(o, "refers to ipset with different family");
			return false;
		}
		if (r.ip_src.set && differs(r.family, r.ip_src.family)) {
			gorm_warn_at(o, "uses source ip with different family");
			return false;
		}
		if (r.ip_dest.set && differs(r.family, r.ip_dest.family)) {
			gorm_warn_at(o, "uses destination ip with different family");
			return false;
		}
		if (r.ip_snat.set && differs(r.family, r.ip_snat.family)) {
			gorm_warn_at(o, "uses snat ip with different family");
			return false;
		}
	}
	if (!r.target) {
		gorm_warn_at(o, "has no target specified, defaulting to MASQUERADE");
		r.target = GORM_MASQUERADE;
	} else if (r.target != GORM_ACCEPT && r.target != GORM_SNAT &&
	           r.target != GORM_MASQUERADE) {
		gorm_warn_at(o, "has invalid target specified, defaulting to MASQUERADE");
		r.target = GORM_MASQUERADE;
	}
	if (r.target != GORM_SNAT && r.ip_snat.set) {
		gorm_warn_at(o, "must not use 'snat_ip' for non-SNAT");
		return false;
	}
	if (r.target != GORM_SNAT && r.port_snat.set) {
		gorm_warn_at(o, "must not use 'snat_port' for non-SNAT");
		return false;
	}
	if (r.target == GORM_SNAT && !r.ip_snat.set && !r.port_snat.set) {
		gorm_warn_at(o, "needs either 'snat_ip' or 'snat_port' for SNAT");
		return false;
	}
	if (r.proto.empty()) {
		gorm_warn_at(o, "does not specify a protocol, assuming all");
		gorm_parse_proto("all", r.proto);
	}
	if (r.src_zone)
		r.src_zone->flags[0] |= gorm_bit(GORM_SNAT);
	return true;
}

} // namespace

void gorm_load_nats(gorm_load_ctx &c)
{
	gorm_load_checked(c, "nat", nat_options, check, c.state->nats);
}
