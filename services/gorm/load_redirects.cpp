// Redirects: bus entries of type "redirect", then redirect sections.
#include "iface_list.h"
#include "loader.h"

#include <cstring>

namespace
{

using X = gorm_redirect;

const gorm_option<X> redirect_options[] = {
        GORM_OPT(X, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(X, "name", gorm_parse_string, name),
        GORM_OPT(X, "family", gorm_parse_family, family),
        GORM_OPT(X, "src", gorm_parse_device, src),
        GORM_OPT(X, "dest", gorm_parse_device, dest),
        GORM_OPT(X, "ipset", gorm_parse_setmatch, ipset),
        GORM_OPT(X, "helper", gorm_parse_helpermatch, helper),
        GORM_APPEND(X, "proto", gorm_parse_proto, proto),
        GORM_NETWORK(X, "src_ip", ip_src),
        GORM_LIST(X, "src_mac", gorm_parse_mac, src_mac),
        GORM_OPT(X, "src_port", gorm_parse_port, port_src),
        GORM_NETWORK(X, "src_dip", ip_dest),
        GORM_OPT(X, "src_dport", gorm_parse_port, port_dest),
        GORM_NETWORK(X, "dest_ip", ip_redir),
        GORM_OPT(X, "dest_port", gorm_parse_port, port_redir),
        GORM_OPT(X, "extra", gorm_parse_string, extra),
        GORM_LIMIT_OPTIONS(X),
        GORM_TIME_OPTIONS(X),
        GORM_OPT(X, "mark", gorm_parse_mark, mark),
        GORM_OPT(X, "reflection", gorm_parse_bool, reflection),
        GORM_OPT(X, "reflection_src", gorm_parse_reflection_source, reflection_src),
        GORM_LIST(X, "reflection_zone", gorm_parse_device, reflection_zone),
        GORM_OPT(X, "target", gorm_parse_target, target),
};

bool family_differs(int family, int other)
{
	return family && other && family != other;
}

// The IPv4 addresses of a zone: its networks' current ones and its subnets.
bool zone_contains(gorm_state *st, gorm_zone *z, const gorm_address &ip)
{
	std::vector<gorm_address> addrs;
	for (const gorm_device &n : z->networks)
		gorm_iface_addresses(st->interfaces, n.name.c_str(), addrs);
	addrs.insert(addrs.end(), z->subnets.begin(), z->subnets.end());
	for (const gorm_address &a : addrs) {
		if (!a.set || a.family != GORM_FAMILY_V4 || a.range)
			continue;
		bool in = true;
		for (int i = 0; i < 4; i++)
			in = in && ((a.addr[i] ^ ip.addr[i]) & a.mask[i]) == 0;
		if (in)
			return true;
	}
	return false;
}

void auto_helper(gorm_state *st, X &r)
{
	if (!st->defaults.auto_helper || r.target != GORM_DNAT || !r.src_zone ||
	    !r.port_redir.set || r.port_redir.invert || r.helper.set)
		return;
	gorm_helper *found = nullptr;
	int matches = 0;
	for (const gorm_proto &p : r.proto) {
		if (p.invert || p.any)
			continue;
		for (gorm_helper *h : st->helpers) {
			if (!h->enabled)
				continue;
			bool serves = false;
			for (const gorm_proto &hp : h->proto)
				serves = serves || hp.number == p.number;
			if (serves && h->port.min <= r.port_redir.min &&
			    h->port.max >= r.port_redir.max) {
				found = h;
				matches++;
			}
		}
	}
	if (matches == 1) {
		r.helper.set = true;
		r.helper.name = found->name;
		r.helper.ptr = found;
		r.helper_auto = true;
		r.src_zone->flags[0] |= gorm_bit(GORM_HELPER);
	}
}

bool check(gorm_state *st, const gorm_origin &o, X &r)
{
	if (r.src.invert) {
		gorm_warn_at(o, "must not have an inverted source");
		return false;
	}
	if (!gorm_resolve_zone(st, o, r.src, r.src_zone) ||
	    !gorm_resolve_zone(st, o, r.dest, r.dest_zone))
		return false;
	if (!gorm_resolve_ipset(st, o, r.ipset))
		return false;
	if (!gorm_resolve_helper(st, o, r.helper))
		return false;
	if (r.family) {
		if (r.src_zone && family_differs(r.family, r.src_zone->family)) {
			gorm_warn_at(o, "refers to source zone with different family");
			return false;
		}
		if (r.dest_zone && family_differs(r.family, r.dest_zone->family)) {
			gorm_warn_at(o, "refers to destination zone with different family");
			return false;
		}
		if (r.ipset.ptr && family_differs(r.family, r.ipset.ptr->family)) {
			gorm_warn_at(o, "refers to ipset with different family");
			return false;
		}
		if (r.helper.ptr && family_differs(r.family, r.helper.ptr->family)) {
			gorm_warn_at(o, "refers to CT helper not supporting family");
			return false;
		}
		if (r.ip_src.set && family_differs(r.family, r.ip_src.family)) {
			gorm_warn_at(o, "uses source ip with different family");
			return false;
		}
		if (r.ip_dest.set && family_differs(r.family, r.ip_dest.family)) {
			gorm_warn_at(o, "uses destination ip with different family");
			return false;
		}
		if (r.ip_redir.set && family_differs(r.family, r.ip_redir.family)) {
			gorm_warn_at(o, "uses redirect ip with different family");
			return false;
		}
	}
	if (!r.target) {
		gorm_warn_at(o, "has no target specified, defaulting to DNAT");
		r.target = GORM_DNAT;
	} else if (r.target != GORM_DNAT && r.target != GORM_SNAT) {
		gorm_warn_at(o, "has invalid target specified, defaulting to DNAT");
		r.target = GORM_DNAT;
	}
	bool valid = true;
	if (r.target == GORM_DNAT) {
		if (r.src.any) {
			gorm_warn_at(o, "must not have source '*' for DNAT target");
			valid = false;
		} else if (!r.src_zone) {
			gorm_warn_at(o, "has no source specified");
			valid = false;
		} else if (r.helper.set && r.helper.invert) {
			gorm_warn_at(o, "must not use a negated helper match");
			valid = false;
		} else {
			r.src_zone->flags[0] |= gorm_bit(GORM_DNAT);
			r.local = !r.ip_redir.set;
			if (r.ip_redir.set && !r.dest.set) {
				for (gorm_zone *z : st->zones)
					if (r.ip_redir.family == GORM_FAMILY_V4 &&
					    zone_contains(st, z, r.ip_redir)) {
						r.dest_zone = z;
						gorm_warn_at(o,
						             "does not specify a destination, "
						             "assuming '%s'",
						             z->name.c_str());
						break;
					}
			}
			if (r.reflection && r.dest_zone && r.src_zone->masq) {
				uint32_t f = gorm_bit(GORM_ACCEPT) | gorm_bit(GORM_DNAT) |
				             gorm_bit(GORM_SNAT);
				r.dest_zone->flags[0] |= f;
				// The reflection rules go into these zones' NAT chains too.
				for (const gorm_device &d : r.reflection_zone)
					if (gorm_zone *z = gorm_lookup_zone(st, d.name))
						z->flags[0] |= f;
			}
			if (r.helper.set)
				r.src_zone->flags[0] |= gorm_bit(GORM_HELPER);
		}
	} else {
		if (r.dest.any) {
			gorm_warn_at(o, "must not have destination '*' for SNAT target");
			valid = false;
		} else if (!r.dest_zone) {
			gorm_warn_at(o, "has no destination specified");
			valid = false;
		} else if (!r.ip_dest.set) {
			gorm_warn_at(o, "has no src_dip option specified");
			valid = false;
		} else if (!r.src_mac.empty()) {
			gorm_warn_at(o, "must not use 'src_mac' option for SNAT target");
			valid = false;
		} else if (r.helper.set) {
			gorm_warn_at(o, "must not use 'helper' option for SNAT target");
			valid = false;
		} else {
			r.dest_zone->flags[0] |= gorm_bit(GORM_SNAT);
		}
	}
	if (r.proto.empty()) {
		gorm_warn_at(o, "does not specify a protocol, assuming TCP+UDP");
		gorm_parse_proto("tcpudp", r.proto);
	}
	if (!valid)
		return false;
	if (r.target == GORM_DNAT && !r.port_redir.set)
		r.port_redir = r.port_dest;
	auto_helper(st, r);
	return true;
}

} // namespace

void gorm_load_redirects(gorm_load_ctx &c)
{
	gorm_load_checked(c, "redirect", redirect_options, check, c.state->redirects);
}
