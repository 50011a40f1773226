// The rules of rule, redirect, nat and forwarding sections in one table.
#include "section_rules.h"
#include "iface_list.h"
#include "ipset_kernel.h"
#include "output.h"
#include "values.h"

#include <cstring>
#include <netdb.h>

namespace
{

std::string chain(const char *pattern, const gorm_zone *z)
{
	return gorm_chain_name(pattern, z->name);
}

std::string proto_text(uint32_t number)
{
	const protoent *pe = getprotobynumber(int(number));
	return pe ? pe->p_name : std::to_string(number);
}

std::string comment_of(const std::string &name, const char *kind, unsigned index,
                       const char *suffix = nullptr)
{
	std::string c = name;
	if (c.empty())
		c = "@" + std::string(kind) + "[" + std::to_string(index) + "]";
	if (suffix)
		c += " (" + std::string(suffix) + ")";
	return c;
}

bool zone_family_differs(const gorm_zone *z, int family)
{
	return z && z->family && z->family != family;
}

// The skips every kind of object shares: zone families, the set's family
// and its presence in the kernel. True when the object is to be skipped.
bool common_skips(const gorm_match_common &m, int family)
{
	if (zone_family_differs(m.src_zone, family) || zone_family_differs(m.dest_zone, family)) {
		gorm_info("     ! Skipping due to different family of zone");
		return true;
	}
	if (m.ipset.set && m.ipset.ptr) {
		const gorm_ipset *s = m.ipset.ptr;
		if (s->family != family) {
			gorm_info("     ! Skipping due to different family in ipset");
			return true;
		}
		const std::string &name = s->external.empty() ? s->name : s->external;
		if (!gorm_ipset_exists(name.c_str())) {
			gorm_info("     ! Skipping due to missing ipset '%s'", name.c_str());
			return true;
		}
	}
	return false;
}

// Single addresses of redirects and NAT rules: all must be of the family.
bool address_skip(std::initializer_list<const gorm_address *> addrs, int family)
{
	bool differs = false, all_resolved = true;
	for (const gorm_address *a : addrs) {
		if (!a->set)
			continue;
		all_resolved = all_resolved && a->resolved;
		differs = differs || a->family != family;
	}
	if (differs && !all_resolved)
		gorm_info("     ! Skipping due to different family of ip address");
	return differs;
}

bool helper_serves(const gorm_helper *h, uint32_t proto)
{
	for (const gorm_proto &p : h->proto)
		if (!p.any && p.number == proto)
			return true;
	return false;
}

// One element per list, or a single null pass for an empty list.
template <typename T> std::vector<const T *> passes(const std::vector<T> &list)
{
	std::vector<const T *> out;
	for (const T &v : list)
		out.push_back(&v);
	if (out.empty())
		out.push_back(nullptr);
	return out;
}

std::vector<const gorm_device *> zone_devices(const gorm_zone *z)
{
	std::vector<const gorm_device *> out;
	if (z)
		for (const gorm_device &d : z->devices)
			out.push_back(&d);
	if (out.empty())
		out.push_back(nullptr);
	return out;
}

int rule_table(int target)
{
	switch (target) {
	case GORM_NOTRACK:
	case GORM_HELPER:
		return GORM_TABLE_RAW;
	case GORM_MARK:
	case GORM_DSCP:
		return GORM_TABLE_MANGLE;
	case GORM_ACCEPT:
	case GORM_REJECT:
	case GORM_DROP:
		return GORM_TABLE_FILTER;
	default:
		return -1;
	}
}

std::string rule_chain(const gorm_rule &r)
{
	bool src_zone = r.src_zone, dest_zone = r.dest_zone;
	bool src_any = r.src.set && r.src.any, dest_any = r.dest.set && r.dest.any;
	switch (r.target) {
	case GORM_NOTRACK:
		return chain("zone_?_notrack", r.src_zone);
	case GORM_HELPER:
		return chain("zone_?_helper", r.src_zone);
	case GORM_MARK:
	case GORM_DSCP:
		if ((src_zone && dest_zone) || (src_any && dest_any))
			return "FORWARD";
		if (src_any && dest_zone)
			return "POSTROUTING";
		if (src_zone && dest_any)
			return "PREROUTING";
		if (src_zone || src_any)
			return "INPUT";
		return "OUTPUT";
	default:
		if (src_zone)
			return chain(dest_zone || dest_any ? "zone_?_forward" : "zone_?_input",
			             r.src_zone);
		if (src_any)
			return dest_zone || dest_any ? "FORWARD" : "INPUT";
		if (dest_zone)
			return chain("zone_?_output", r.dest_zone);
		return "OUTPUT";
	}
}

std::string hexval(uint32_t v)
{
	char buf[16];
	snprintf(buf, sizeof(buf), "0x%x", v);
	return buf;
}

void rule_target(gorm_ipt_rule *x, const gorm_rule &r)
{
	switch (r.target) {
	case GORM_NOTRACK:
		gorm_ipt_rule_target(x, "CT");
		gorm_ipt_rule_arg(x, false, "--notrack");
		return;
	case GORM_HELPER:
		gorm_ipt_rule_target(x, "CT");
		gorm_ipt_rule_arg(x, false, "--helper", r.set_helper.name.c_str());
		return;
	case GORM_MARK: {
		const gorm_mark &m = r.set_mark.set ? r.set_mark : r.set_xmark;
		gorm_ipt_rule_target(x, "MARK");
		gorm_ipt_rule_arg(x, false, r.set_mark.set ? "--set-mark" : "--set-xmark",
		                  (hexval(m.mark) + "/" + hexval(m.mask)).c_str());
		return;
	}
	case GORM_DSCP:
		gorm_ipt_rule_target(x, "DSCP");
		gorm_ipt_rule_arg(x, false, "--set-dscp", hexval(r.set_dscp.dscp).c_str());
		return;
	default: {
		const char *name = gorm_flag_name(r.target);
		if (r.dest_zone)
			gorm_ipt_rule_target(x,
			                     (chain("zone_?_dest_", r.dest_zone) + name).c_str());
		else if (r.src_zone && r.src_zone->log &&
		         (r.target == GORM_REJECT || r.target == GORM_DROP))
			gorm_ipt_rule_target(x, (chain("zone_?_src_", r.src_zone) + name).c_str());
		else
			gorm_ipt_rule_target(x, r.target == GORM_REJECT ? "reject" : name);
	}
	}
}

void icmp_match(gorm_ipt_rule *x, const gorm_icmp &t, int family)
{
	char buf[16];
	bool v6 = family == GORM_FAMILY_V6;
	unsigned type = v6 ? t.type6 : t.type;
	unsigned lo = v6 ? t.code6_min : t.code_min, hi = v6 ? t.code6_max : t.code_max;
	if (lo == 0 && hi == 255)
		snprintf(buf, sizeof(buf), "%u", type);
	else
		snprintf(buf, sizeof(buf), "%u/%u", type, lo);
	gorm_ipt_rule_arg(x, false, v6 ? "--icmpv6-type" : "--icmp-type", buf);
}

struct combination {
	gorm_proto proto;
	const gorm_address *src = nullptr, *dest = nullptr;
	const gorm_port *sport = nullptr, *dport = nullptr;
	const gorm_mac *mac = nullptr;
	const gorm_icmp *icmp = nullptr;
};

void emit_combination(gorm_ipt *h, const gorm_rule &r, const combination &c,
                      const std::string &comment, const std::string &chain_name)
{
	bool devices = r.target == GORM_MARK || r.target == GORM_DSCP;
	gorm_device own;
	if (!r.device.empty()) {
		own.set = true;
		own.name = r.device.substr(0, 31);
	}
	for (const gorm_device *in : devices ? zone_devices(r.src_zone) : passes<gorm_device>({}))
		for (const gorm_device *out :
		     devices ? zone_devices(r.dest_zone) : passes<gorm_device>({})) {
			const gorm_device *i = in, *o = out;
			if (own.set)
				(r.direction ? o : i) = &own;
			gorm_ipt_rule *x = gorm_ipt_rule_create(h, &c.proto, i, o, c.src, c.dest);
			gorm_ipt_rule_ports(x, c.sport, c.dport);
			if (c.icmp)
				icmp_match(x, *c.icmp, h->family);
			if (c.mac)
				gorm_ipt_rule_mac(x, *c.mac);
			gorm_ipt_rule_ipset(x, r.ipset);
			gorm_ipt_rule_helper(x, r.helper);
			gorm_ipt_rule_limit(x, r.limit);
			gorm_ipt_rule_time(x, r.time);
			gorm_ipt_rule_mark(x, r.mark);
			if (r.dscp.set) {
				gorm_ipt_rule_arg(x, false, "-m", "dscp");
				gorm_ipt_rule_arg(x, r.dscp.invert, "--dscp",
				                  hexval(r.dscp.dscp).c_str());
			}
			rule_target(x, r);
			gorm_ipt_rule_extra(x, r.extra);
			gorm_ipt_rule_comment(x, comment.c_str());
			gorm_ipt_rule_append(x, false, chain_name.c_str());
		}
}

// A helper of the rule that does not serve the protocol, or null.
const gorm_helper *unserving_helper(const gorm_rule &r, uint32_t proto)
{
	for (const gorm_helpermatch *m : {&r.helper, &r.set_helper})
		if (m->set && m->ptr && !helper_serves(m->ptr, proto))
			return m->ptr;
	return nullptr;
}

} // namespace

void gorm_emit_rule(gorm_ipt *h, gorm_rule &r, unsigned index)
{
	int family = h->family;
	if (rule_table(r.target) != h->table || (r.family && r.family != family))
		return;
	if (r.name.empty())
		gorm_info("   * Rule #%u", index);
	else
		gorm_info("   * Rule '%s'", r.name.c_str());
	if (common_skips(r, family))
		return;
	for (const gorm_helpermatch *m : {&r.helper, &r.set_helper})
		if (m->set && m->ptr && m->ptr->family && m->ptr->family != family) {
			gorm_info("     ! Skipping due to unsupported family of CT helper");
			return;
		}
	std::string comment = comment_of(r.name, "rule", index);
	std::string chain_name = rule_chain(r);
	// ICMP types of the other family are left out; when none remains of
	// a non-empty list, the ICMP combinations are not widened to any type.
	std::vector<gorm_icmp> icmp;
	for (const gorm_icmp &t : r.icmp_type)
		if (!t.family || t.family == family)
			icmp.push_back(t);
	for (gorm_proto proto : r.proto) {
		if (!proto.any && proto.number == 1 && family == GORM_FAMILY_V6)
			proto.number = 58;
		bool is_icmp = !proto.any && (proto.number == 1 || proto.number == 58);
		if (is_icmp && !r.icmp_type.empty() && icmp.empty())
			continue;
		std::vector<gorm_port> none;
		std::vector<gorm_icmp> no_icmp;
		for (const gorm_address *src : passes(r.src_ip))
			for (const gorm_address *dest : passes(r.dest_ip))
				for (const gorm_port *sport : passes(is_icmp ? none : r.src_port))
					for (const gorm_port *dport :
					     passes(is_icmp ? none : r.dest_port))
						for (const gorm_mac *mac : passes(r.src_mac))
							for (const gorm_icmp *t :
							     passes(is_icmp ? icmp : no_icmp)) {
								bool differs = false,
								     resolved = true;
								for (const gorm_address *a :
								     {src, dest})
									if (a && a->set) {
										differs =
										        differs ||
										        a->family !=
										                family;
										resolved =
										        resolved &&
										        a->resolved;
									}
								if (differs) {
									if (!resolved)
										gorm_info(
										        "     ! "
										        "Skipping "
										        "due to "
										        "different "
										        "family of "
										        "ip "
										        "address");
									continue;
								}
								if (!proto.any &&
								    proto.number == 58 &&
								    family == GORM_FAMILY_V4) {
									gorm_info(
									        "     ! Skipping "
									        "protocol %s "
									        "due to different "
									        "family",
									        proto_text(58)
									                .c_str());
									continue;
								}
								const gorm_helper *hp = unserving_helper(
								        r, proto.any
								                   ? 0
								                   : proto.number);
								if (hp) {
									gorm_info(
									        "     ! Skipping "
									        "protocol %s "
									        "since helper '%s' "
									        "does not "
									        "support it",
									        proto.any
									                ? "all"
									                : proto_text(
									                          proto.number)
									                          .c_str(),
									        hp->name.c_str());
									continue;
								}
								combination c;
								c.proto = proto;
								c.src = src;
								c.dest = dest;
								c.sport = sport;
								c.dport = dport;
								c.mac = mac;
								c.icmp = t;
								emit_combination(h, r, c, comment,
								                 chain_name);
							}
	}
}

namespace
{

// The addresses of a zone, as reflection sees them: its networks' current
// ones, then its subnets, of one family.
std::vector<gorm_address> zone_addresses(gorm_state *s, const gorm_zone *z, int family)
{
	std::vector<gorm_address> all, out;
	for (const gorm_device &n : z->networks)
		gorm_iface_addresses(s->interfaces, n.name.c_str(), all);
	all.insert(all.end(), z->subnets.begin(), z->subnets.end());
	for (const gorm_address &a : all)
		if (a.set && a.family == family)
			out.push_back(a);
	return out;
}

void redirect_matches(gorm_ipt_rule *x, const gorm_redirect &r, const gorm_mac *mac, bool helper)
{
	if (mac)
		gorm_ipt_rule_mac(x, *mac);
	gorm_ipt_rule_ipset(x, r.ipset);
	if (helper && !r.helper_auto)
		gorm_ipt_rule_helper(x, r.helper);
	gorm_ipt_rule_limit(x, r.limit);
	gorm_ipt_rule_time(x, r.time);
	gorm_ipt_rule_mark(x, r.mark);
}

void reflection(gorm_ipt *h, gorm_state *s, const gorm_redirect &r, unsigned index)
{
	int family = h->family;
	std::vector<gorm_address> external;
	if (r.ip_dest.set) {
		if (r.ip_dest.family == family)
			external.push_back(r.ip_dest);
	} else {
		external = zone_addresses(s, r.src_zone, family);
	}
	for (gorm_address &e : external) {
		e.range = e.invert = false;
		memset(e.mask, 0xff, sizeof(e.mask));
	}
	std::vector<const gorm_zone *> zones;
	for (const gorm_device &d : r.reflection_zone) {
		const gorm_zone *z = gorm_lookup_zone(s, d.name);
		if (z)
			zones.push_back(z);
	}
	if (r.reflection_zone.empty())
		zones.push_back(r.dest_zone);
	std::string comment = comment_of(r.name, "redirect", index, "reflection");
	for (const gorm_address &e : external)
		for (const gorm_zone *z : zones)
			for (const gorm_address &a : zone_addresses(s, z, family))
				for (const gorm_proto &p : r.proto) {
					gorm_ipt_rule *x = gorm_ipt_rule_create(h, &p, nullptr,
					                                        nullptr, &a, &e);
					gorm_ipt_rule_ports(x, nullptr, &r.port_dest);
					gorm_ipt_rule_limit(x, r.limit);
					gorm_ipt_rule_time(x, r.time);
					gorm_ipt_rule_nat_target(x, true, &r.ip_redir,
					                         &r.port_redir);
					gorm_ipt_rule_comment(x, comment.c_str());
					gorm_ipt_rule_append(x, true,
					                     chain("zone_?_prerouting", z).c_str());

					x = gorm_ipt_rule_create(h, &p, nullptr, nullptr, &a,
					                         &r.ip_redir);
					gorm_ipt_rule_ports(x, nullptr, &r.port_redir);
					gorm_ipt_rule_limit(x, r.limit);
					gorm_ipt_rule_time(x, r.time);
					gorm_address to = r.reflection_src ? e : a;
					gorm_ipt_rule_nat_target(x, false, &to, nullptr);
					gorm_ipt_rule_comment(x, comment.c_str());
					gorm_ipt_rule_append(
					        x, true, chain("zone_?_postrouting", z).c_str());
				}
}

void emit_redirect(gorm_ipt *h, gorm_state *s, gorm_redirect &r, unsigned index)
{
	bool raw = h->table == GORM_TABLE_RAW;
	if (h->table == GORM_TABLE_MANGLE || (raw && !r.helper.ptr))
		return;
	if (r.name.empty())
		gorm_info("   * Redirect #%u", index);
	else
		gorm_info("   * Redirect '%s'", r.name.c_str());
	if (common_skips(r, h->family) ||
	    address_skip({&r.ip_src, &r.ip_dest, &r.ip_redir}, h->family))
		return;
	if (h->table == GORM_TABLE_FILTER)
		return;
	std::string comment = comment_of(r.name, "redirect", index);
	for (const gorm_proto &p : r.proto) {
		if (raw && r.target == GORM_DNAT) {
			if (!helper_serves(r.helper.ptr, p.any ? 0 : p.number)) {
				gorm_info("     ! Skipping protocol %s since helper '%s' does not "
				          "support it",
				          p.any ? "all" : proto_text(p.number).c_str(),
				          r.helper.ptr->name.c_str());
				continue;
			}
			if (r.helper_auto)
				gorm_info("     - Auto-selected conntrack helper '%s' based on "
				          "proto/port",
				          r.helper.ptr->name.c_str());
		}
		for (const gorm_mac *mac : passes(r.src_mac)) {
			gorm_ipt_rule *x;
			if (raw) {
				if (r.target != GORM_DNAT)
					continue;
				x = gorm_ipt_rule_create(h, &p, nullptr, nullptr, &r.ip_src,
				                         &r.ip_redir);
				gorm_ipt_rule_ports(x, &r.port_src, &r.port_redir);
				redirect_matches(x, r, mac, false);
				gorm_ipt_rule_extra(x, "-m conntrack --ctstate DNAT");
				gorm_ipt_rule_target(x, "CT");
				gorm_ipt_rule_arg(x, false, "--helper", r.helper.ptr->name.c_str());
				gorm_ipt_rule_comment(
				        x,
				        comment_of(r.name, "redirect", index, "CT helper").c_str());
				gorm_ipt_rule_append(x, false,
				                     chain("zone_?_helper", r.src_zone).c_str());
			} else if (r.target == GORM_DNAT) {
				x = gorm_ipt_rule_create(h, &p, nullptr, nullptr, &r.ip_src,
				                         &r.ip_dest);
				gorm_ipt_rule_ports(x, &r.port_src, &r.port_dest);
				redirect_matches(x, r, mac, true);
				if (r.local) {
					gorm_ipt_rule_target(x, "REDIRECT");
					if (r.port_redir.set) {
						std::string ports =
						        std::to_string(r.port_redir.min);
						if (r.port_redir.max != r.port_redir.min)
							ports += "-" +
							         std::to_string(r.port_redir.max);
						gorm_ipt_rule_arg(x, false, "--to-ports",
						                  ports.c_str());
					}
				} else {
					gorm_ipt_rule_nat_target(x, true, &r.ip_redir,
					                         &r.port_redir);
				}
				gorm_ipt_rule_extra(x, r.extra);
				gorm_ipt_rule_comment(x, comment.c_str());
				gorm_ipt_rule_append(
				        x, false, chain("zone_?_prerouting", r.src_zone).c_str());
			} else {
				x = gorm_ipt_rule_create(h, &p, nullptr, nullptr, &r.ip_src,
				                         &r.ip_redir);
				gorm_ipt_rule_ports(x, &r.port_src, &r.port_redir);
				redirect_matches(x, r, mac, true);
				gorm_ipt_rule_nat_target(x, false, &r.ip_dest, &r.port_dest);
				gorm_ipt_rule_extra(x, r.extra);
				gorm_ipt_rule_comment(x, comment.c_str());
				gorm_ipt_rule_append(
				        x, false, chain("zone_?_postrouting", r.dest_zone).c_str());
			}
		}
	}
	if (h->table == GORM_TABLE_NAT && r.target == GORM_DNAT && r.reflection && !r.local &&
	    r.dest_zone && r.src_zone && r.src_zone->masq)
		reflection(h, s, r, index);
}

void emit_nat(gorm_ipt *h, gorm_nat &n, unsigned index)
{
	if (n.name.empty())
		gorm_info("   * NAT #%u", index);
	else
		gorm_info("   * NAT '%s'", n.name.c_str());
	if (common_skips(n, h->family) ||
	    address_skip({&n.ip_src, &n.ip_dest, &n.ip_snat}, h->family))
		return;
	std::string comment = comment_of(n.name, "nat", index);
	gorm_device out;
	if (!n.device.empty()) {
		out.set = true;
		out.name = n.device.substr(0, 31);
	}
	for (const gorm_proto &p : n.proto) {
		gorm_ipt_rule *x = gorm_ipt_rule_create(h, &p, nullptr, out.set ? &out : nullptr,
		                                        &n.ip_src, &n.ip_dest);
		gorm_ipt_rule_ports(x, &n.port_src, &n.port_dest);
		gorm_ipt_rule_ipset(x, n.ipset);
		gorm_ipt_rule_limit(x, n.limit);
		gorm_ipt_rule_time(x, n.time);
		gorm_ipt_rule_mark(x, n.mark);
		if (n.target == GORM_SNAT) {
			std::string to;
			if (n.ip_snat.set && n.ip_snat.family == GORM_FAMILY_V4)
				to = gorm_address_text(GORM_FAMILY_V4, n.ip_snat.addr);
			bool specific = !p.any && !p.invert &&
			                (p.number == 6 || p.number == 17 || p.number == 1);
			if (n.port_snat.set && specific) {
				to += ":" + std::to_string(n.port_snat.min);
				if (n.port_snat.max != n.port_snat.min)
					to += "-" + std::to_string(n.port_snat.max);
				if (n.connlimit_ports) {
					gorm_ipt_rule_arg(x, false, "-m", "connlimit");
					gorm_ipt_rule_arg(x, false, "--connlimit-daddr");
					gorm_ipt_rule_arg(x, false, "--connlimit-upto",
					                  std::to_string(n.port_snat.max -
					                                 n.port_snat.min + 1)
					                          .c_str());
				}
			}
			gorm_ipt_rule_target(x, "SNAT");
			gorm_ipt_rule_arg(x, false, "--to-source", to.substr(0, 27).c_str());
		} else {
			gorm_ipt_rule_target(x, n.target == GORM_ACCEPT ? "ACCEPT" : "MASQUERADE");
		}
		gorm_ipt_rule_extra(x, n.extra);
		gorm_ipt_rule_comment(x, comment.c_str());
		gorm_ipt_rule_append(x, false,
		                     n.src_zone ? chain("zone_?_postrouting", n.src_zone).c_str()
		                                : "POSTROUTING");
	}
}

void emit_forwarding(gorm_ipt *h, gorm_forwarding &f)
{
	if (f.family && f.family != h->family)
		return;
	const char *src = f.src_zone ? f.src_zone->name.c_str() : "*";
	const char *dest = f.dest_zone ? f.dest_zone->name.c_str() : "*";
	gorm_info("   * Forward '%s' -> '%s'", src, dest);
	if (zone_family_differs(f.src_zone, h->family) ||
	    zone_family_differs(f.dest_zone, h->family)) {
		gorm_info("     ! Skipping due to different family of zone");
		return;
	}
	char comment[96];
	snprintf(comment, sizeof(comment), "Zone %s to %s forwarding policy", src, dest);
	gorm_ipt_rule *x = gorm_ipt_rule_new(h);
	gorm_ipt_rule_comment(x, comment);
	gorm_ipt_rule_target(x, f.dest_zone ? chain("zone_?_dest_ACCEPT", f.dest_zone).c_str()
	                                    : "ACCEPT");
	gorm_ipt_rule_append(x, false,
	                     f.src_zone ? chain("zone_?_forward", f.src_zone).c_str() : "FORWARD");
}

} // namespace

void gorm_section_rules(gorm_ipt *h, gorm_state *s)
{
	unsigned i = 0;
	for (gorm_rule *r : s->rules)
		gorm_emit_rule(h, *r, i++);
	if (h->family == GORM_FAMILY_V4) {
		i = 0;
		for (gorm_redirect *r : s->redirects)
			emit_redirect(h, s, *r, i++);
		if (h->table == GORM_TABLE_NAT) {
			i = 0;
			for (gorm_nat *n : s->nats)
				emit_nat(h, *n, i++);
		}
	}
	if (h->table == GORM_TABLE_FILTER)
		for (gorm_forwarding *f : s->forwardings)
			emit_forwarding(h, *f);
}
