// Conntrack helpers: the shipped list, then the package's helper sections.
#include "loader.h"
#include "values.h"

#include <strings.h>

namespace
{

using H = gorm_helper;

const gorm_option<H> helper_options[] = {
        GORM_OPT(H, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(H, "name", gorm_parse_string, name),
        GORM_OPT(H, "module", gorm_parse_string, module),
        GORM_OPT(H, "description", gorm_parse_string, description),
        GORM_OPT(H, "family", gorm_parse_family, family),
        GORM_APPEND(H, "proto", gorm_parse_proto, proto),
        GORM_OPT(H, "port", gorm_parse_port, port),
};

bool check(const gorm_origin &o, H &h)
{
	if (h.name.empty()) {
		gorm_warn_at(o, "must have a name assigned");
		return false;
	}
	if (h.module.empty()) {
		gorm_warn_at(o, "must have a module assigned");
		return false;
	}
	bool proto_ok = !h.proto.empty();
	for (const gorm_proto &p : h.proto)
		if (p.any || p.invert || p.number == 0)
			proto_ok = false;
	if (!proto_ok) {
		gorm_warn_at(o, "must specify a protocol");
		return false;
	}
	if (h.port.set && h.port.invert) {
		gorm_warn_at(o, "must not specify negated ports");
		return false;
	}
	return true;
}

void load_from(gorm_load_ctx &c, dalk_package *p)
{
	gorm_foreach_section(p, "helper", [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		auto *h = new H;
		if (!gorm_apply_section(s, helper_options, *h))
			gorm_warn_at(o, "has invalid options");
		if (!check(o, *h)) {
			delete h;
			return;
		}
		c.state->helpers.push_back(h);
	});
}

} // namespace

void gorm_load_helpers(gorm_load_ctx &c)
{
	load_from(c, c.helpers);
	load_from(c, c.package);
}

gorm_helper *gorm_lookup_helper(gorm_state *s, const std::string &name)
{
	for (gorm_helper *h : s->helpers)
		if (!strcasecmp(h->name.c_str(), name.c_str()))
			return h;
	return nullptr;
}
