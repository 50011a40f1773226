// Zones: membership, policies, devices of networks and the flags that
// decide which of the zone's chains exist.
#include "iface_list.h"
#include "loader.h"
#include "values.h"

namespace
{

using Z = gorm_zone;

const gorm_option<Z> zone_options[] = {
        GORM_OPT(Z, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(Z, "name", gorm_parse_string, name),
        GORM_OPT(Z, "family", gorm_parse_family, family),
        GORM_LIST(Z, "network", gorm_parse_device, networks),
        GORM_LIST(Z, "device", gorm_parse_device, devices),
        GORM_NETWORKS(Z, "subnet", subnets),
        GORM_OPT(Z, "input", gorm_parse_target, policy_input),
        GORM_OPT(Z, "forward", gorm_parse_target, policy_forward),
        GORM_OPT(Z, "output", gorm_parse_target, policy_output),
        GORM_OPT(Z, "masq", gorm_parse_bool, masq),
        GORM_OPT(Z, "masq_allow_invalid", gorm_parse_bool, masq_allow_invalid),
        GORM_NETWORKS(Z, "masq_src", masq_src),
        GORM_NETWORKS(Z, "masq_dest", masq_dest),
        GORM_OPT(Z, "extra", gorm_parse_string, extra_src),
        GORM_OPT(Z, "extra_src", gorm_parse_string, extra_src),
        gorm_option<Z>{"extra_dest",
                       [](Z &z, const char *v) {
	                       z.extra_dest = v;
	                       z.has_extra_dest = true;
	                       return true;
                       },
                       false},
        GORM_OPT(Z, "mtu_fix", gorm_parse_bool, mtu_fix),
        GORM_OPT(Z, "custom_chains", gorm_parse_bool, custom_chains),
        GORM_OPT(Z, "log", gorm_parse_int, log),
        GORM_OPT(Z, "log_limit", gorm_parse_limit, log_limit),
        GORM_OPT(Z, "auto_helper", gorm_parse_bool, auto_helper),
        GORM_LIST(Z, "helper", gorm_parse_helpermatch, helpers),
        GORM_FLAG_OPTIONS(Z),
        GORM_LIST(Z, "__addrs", gorm_parse_address, addrs),
};

// At least one non-negated entry, and every one of them a placeholder.
bool unresolved(const std::vector<gorm_address> &list)
{
	bool any = false;
	for (const gorm_address &a : list) {
		if (a.invert)
			continue;
		any = true;
		if (a.set)
			return false;
	}
	return any;
}

void check_policy(const gorm_origin &o, int &policy, int def, const char *name)
{
	if (!policy)
		gorm_warn_at(o, "has no %s policy specified, using default", name);
	else if (policy != GORM_ACCEPT && policy != GORM_REJECT && policy != GORM_DROP)
		gorm_warn_at(o, "has invalid %s policy, using default", name);
	else
		return;
	policy = def;
}

void resolve_networks(gorm_load_ctx &c, const gorm_origin &o, Z &z)
{
	blob_attr *list = c.state->interfaces;
	for (const gorm_device &n : z.networks) {
		blob_attr *iface = list ? gorm_iface_find(list, n.name.c_str()) : nullptr;
		const char *dev = iface ? gorm_blob_string(iface, "l3_device") : nullptr;
		if (iface && !dev)
			dev = gorm_blob_string(iface, "device");
		if (!dev) {
			gorm_warn_at(o, "cannot resolve device of network '%s'", n.name.c_str());
			continue;
		}
		bool present = false;
		for (const gorm_device &d : z.devices)
			present = present || d.name == dev;
		if (present)
			continue;
		gorm_device d;
		d.set = true;
		d.name = std::string(dev).substr(0, 31);
		d.network = n.name;
		z.devices.push_back(d);
	}
}

void set_flags(gorm_load_ctx &c, const gorm_origin &o, Z &z)
{
	if (z.masq)
		z.flags[0] |= gorm_bit(GORM_SNAT);
	if (z.custom_chains)
		z.flags[0] |= gorm_bit(GORM_DNAT) | gorm_bit(GORM_SNAT);
	for (gorm_helpermatch &h : z.helpers) {
		if (h.invert) {
			gorm_warn_at(o, "must not use a negated helper match");
			continue;
		}
		h.ptr = gorm_lookup_helper(c.state, h.name);
		if (!h.ptr) {
			gorm_warn_at(o, "refers to not existing helper '%s'", h.name.c_str());
			continue;
		}
		if (h.ptr->family != GORM_FAMILY_V6)
			z.flags[0] |= gorm_bit(GORM_HELPER);
		if (h.ptr->family != GORM_FAMILY_V4)
			z.flags[1] |= gorm_bit(GORM_HELPER);
	}
	if (z.helpers.empty() && !z.masq && z.auto_helper)
		gorm_set_flag(z.flags, GORM_HELPER);
	// Without any defaults section a policy may still be "not given".
	if (z.policy_input)
		gorm_set_flag(z.flags, z.policy_input + 10);
	if (z.policy_forward)
		gorm_set_flag(z.flags, z.policy_forward);
	if (z.policy_output)
		gorm_set_flag(z.flags, z.policy_output);
}

} // namespace

void gorm_load_zones(gorm_load_ctx &c)
{
	const gorm_defaults &d = c.state->defaults;
	gorm_foreach_section(c.package, "zone", [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		auto *z = new Z;
		z->log_limit.rate = 10;
		if (!gorm_apply_section(s, zone_options, *z))
			gorm_warn_at(o, "has invalid options");
		if (!z->enabled) {
			delete z;
			return;
		}
		if (!z->has_extra_dest)
			z->extra_dest = z->extra_src;
		if (!d.custom_chains)
			z->custom_chains = false;
		if (!d.auto_helper)
			z->auto_helper = false;
		if (z->name.empty()) {
			gorm_warn_at(o, "has no name - ignoring");
			delete z;
			return;
		}
		if (z->name.size() > 11) {
			gorm_warn_at(o, "must not have a name longer than %u characters", 11u);
			delete z;
			return;
		}
		if (c.state->interfaces) {
			blob_attr *pos;
			size_t rem;
			blobval_for_each_attr(pos, c.state->interfaces, rem)
			{
				const char *zone =
				        gorm_blob_string(gorm_blob_member(pos, "data"), "zone");
				const char *name = gorm_blob_string(pos, "interface");
				if (zone && name && z->name == zone) {
					gorm_device n;
					gorm_parse_device(name, n);
					z->networks.push_back(n);
				}
			}
		}
		if (z->networks.empty() && z->devices.empty() && z->subnets.empty() &&
		    z->extra_src.empty())
			gorm_warn_at(o, "has no device, network, subnet or extra options");
		if (unresolved(z->masq_src)) {
			gorm_warn_at(o, "has unresolved masq_src, disabling masq");
			z->masq = false;
		}
		if (unresolved(z->masq_dest)) {
			gorm_warn_at(o, "has unresolved masq_dest, disabling masq");
			z->masq = false;
		}
		check_policy(o, z->policy_input, d.policy_input, "input");
		check_policy(o, z->policy_output, d.policy_output, "output");
		check_policy(o, z->policy_forward, d.policy_forward, "forward");
		resolve_networks(c, o, *z);
		set_flags(c, o, *z);
		c.state->zones.push_back(z);
	});
}

gorm_zone *gorm_lookup_zone(gorm_state *s, const std::string &name)
{
	for (gorm_zone *z : s->zones)
		if (z->name == name)
			return z;
	return nullptr;
}

bool gorm_zone_has_device(const gorm_zone *z, const char *ifname)
{
	for (const gorm_device &d : z->devices)
		if (!d.any && d.name == ifname)
			return true;
	return false;
}
