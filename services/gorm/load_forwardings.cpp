// Forwardings: bus entries of type "forwarding", then forwarding sections.
#include "loader.h"

namespace
{

using F = gorm_forwarding;

const gorm_option<F> forwarding_options[] = {
        GORM_OPT(F, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(F, "name", gorm_parse_string, name),
        GORM_OPT(F, "family", gorm_parse_family, family),
        GORM_OPT(F, "src", gorm_parse_device, src),
        GORM_OPT(F, "dest", gorm_parse_device, dest),
};

void add(gorm_load_ctx &c, const gorm_origin &o, F *f, bool ok, bool from_bus)
{
	if (!f->enabled) {
		delete f;
		return;
	}
	if (!ok) {
		if (from_bus) {
			delete f;
			return;
		}
		gorm_warn_at(o, "has invalid options");
	}
	if (f->src.invert || f->dest.invert) {
		gorm_warn_at(o, "must not have inverted 'src' or 'dest' options");
		delete f;
		return;
	}
	if (!gorm_resolve_zone(c.state, o, f->src, f->src_zone) ||
	    !gorm_resolve_zone(c.state, o, f->dest, f->dest_zone)) {
		delete f;
		return;
	}
	if (f->dest_zone)
		gorm_set_flag(f->dest_zone->flags, GORM_ACCEPT);
	c.state->forwardings.push_back(f);
}

} // namespace

void gorm_load_forwardings(gorm_load_ctx &c)
{
	for (const gorm_bus_entry &e : *c.entries) {
		if (e.type != "forwarding")
			continue;
		gorm_origin o;
		o.kind = "forward";
		o.name = e.name;
		auto *f = new F;
		bool ok = gorm_apply_entry(e, "vesk forward", forwarding_options, *f);
		add(c, o, f, ok, true);
	}
	gorm_foreach_section(c.package, "forwarding", [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		auto *f = new F;
		bool ok = gorm_apply_section(s, forwarding_options, *f);
		add(c, o, f, ok, false);
	});
}
