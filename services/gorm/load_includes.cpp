// Includes: bus entries of type "script" or "restore", then include sections.
#include "loader.h"

#include <libdalk/dalk.h>

namespace
{

using I = gorm_include;

const gorm_option<I> include_options[] = {
        GORM_OPT(I, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(I, "path", gorm_parse_string, path),
        GORM_OPT(I, "type", gorm_parse_include_type, type),
        GORM_OPT(I, "family", gorm_parse_family, family),
        GORM_OPT(I, "reload", gorm_parse_bool, reload),
};

void add(gorm_load_ctx &c, const gorm_origin &o, I *inc, bool ok, bool from_bus)
{
	if (!inc->enabled || (!ok && from_bus)) {
		delete inc;
		return;
	}
	if (!ok)
		gorm_warn_at(o, "has invalid options");
	if (inc->path.empty()) {
		gorm_warn_at(o, "must specify a path");
		delete inc;
		return;
	}
	if (inc->type == 1 && inc->family == GORM_FAMILY_ANY)
		gorm_warn_at(o, "does not specify a family, include will getloaded with both "
		                "iptables-restore and ip6tables-restore!");
	c.state->includes.push_back(inc);
}

} // namespace

void gorm_load_includes(gorm_load_ctx &c)
{
	for (const gorm_bus_entry &e : *c.entries) {
		if (e.type != "script" && e.type != "restore")
			continue;
		gorm_origin o;
		o.kind = "include";
		o.name = e.name;
		auto *inc = new I;
		inc->name = e.name;
		inc->type = e.type == "restore" ? 1 : 0;
		inc->from_bus = true;
		bool ok = gorm_apply_entry(e, "vesk include", include_options, *inc);
		add(c, o, inc, ok, true);
	}
	gorm_foreach_section(c.package, "include", [&](dalk_section *s) {
		gorm_origin o;
		o.section = s;
		auto *inc = new I;
		inc->name = s->e.name;
		bool ok = gorm_apply_section(s, include_options, *inc);
		add(c, o, inc, ok, false);
	});
}
