// tremlic dev <switch> load <config>: the switch, switch_vlan and
// switch_port sections of a configuration package for one switch, applied
// after a reset (unless the switch section says reset 0).
#include "cli.h"
#include "format.h"

#include "switch_genl.h"

#include <libdalk/dalk.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct loader {
	switch_conn *c;
	const switch_info *info;
	std::vector<switch_attr_desc> attrs[3]; // by switch_scope
	int failed = 0;
};

std::string option_text(const dalk_option *o)
{
	if (o->type == DALK_TYPE_STRING)
		return o->v.string;
	std::string s;
	dalk_foreach_item(o, e)
	{
		if (!s.empty())
			s += ' ';
		s += e->name;
	}
	return s;
}

const char *section_option(dalk_context *ctx, dalk_section *s, const char *name)
{
	return dalk_lookup_option_string(ctx, s, name);
}

void set_attr(loader *l, switch_scope scope, uint32_t index, const char *name, const char *text)
{
	const switch_attr_desc *d = find_attr(l->attrs[scope], name);
	if (!d)
		return;
	switch_value v;
	int r = value_parse(d->type, text, &v) ? switch_set(l->c, l->info->id, scope, index, *d, v)
	                                       : -EINVAL;
	if (r < 0) {
		fprintf(stderr, "Failed to set attribute \"%s\": %s\n", name, strerror(-r));
		l->failed = 1;
	}
}

// The section's options that name attributes of the scope, except the
// ones listed in skip.
void set_options(loader *l, dalk_section *s, switch_scope scope, uint32_t index,
                 std::initializer_list<const char *> skip)
{
	dalk_foreach_option(s, o)
	{
		bool skipped = false;
		for (const char *k : skip)
			skipped |= !strcmp(o->e.name, k);
		if (skipped)
			continue;
		const switch_attr_desc *d = find_attr(l->attrs[scope], o->e.name);
		if (!d || d->type == SWITCH_TYPE_NOVAL || d->type == SWITCH_TYPE_LINK)
			continue;
		set_attr(l, scope, index, o->e.name, option_text(o).c_str());
	}
}

bool section_index(dalk_context *ctx, dalk_section *s, const char *name, uint32_t limit,
                   uint32_t *out)
{
	const char *v = section_option(ctx, s, name);
	if (!v || !*v)
		return false;
	char *end;
	errno = 0;
	unsigned long n = strtoul(v, &end, 10);
	if (*end || errno || *v == '-' || n >= limit) {
		fprintf(stderr, "Invalid %s \"%s\" in section %s\n", name, v, s->e.name);
		return false;
	}
	*out = n;
	return true;
}

} // namespace

int cmd_load(switch_conn *c, const switch_info &info, const char *config)
{
	loader l{c, &info, {}, 0};
	for (switch_scope s : {SCOPE_GLOBAL, SCOPE_VLAN, SCOPE_PORT})
		if (switch_list_attrs(c, info.id, s, &l.attrs[s]) < 0) {
			fprintf(stderr, "Failed to read the attributes of %s\n",
			        info.dev_name.c_str());
			return 1;
		}
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return 1;
	dalk_package *p = nullptr;
	if (dalk_load(ctx, config, &p) || !p) {
		dalk_perror(ctx, "tremlic");
		dalk_free_context(ctx);
		return 1;
	}
	const char *dev = info.dev_name.c_str();
	dalk_foreach_section(p, s)
	{
		if (strcmp(s->type, "switch"))
			continue;
		const char *name = section_option(ctx, s, "name");
		if (!name || strcmp(name, dev))
			continue;
		const char *reset = section_option(ctx, s, "reset");
		if (!reset || strcmp(reset, "0"))
			set_attr(&l, SCOPE_GLOBAL, 0, "reset", nullptr);
		set_options(&l, s, SCOPE_GLOBAL, 0, {"name", "reset", "apply"});
	}
	dalk_foreach_section(p, s)
	{
		bool vlan = !strcmp(s->type, "switch_vlan");
		if (!vlan && strcmp(s->type, "switch_port"))
			continue;
		const char *device = section_option(ctx, s, "device");
		if (!device || strcmp(device, dev))
			continue;
		uint32_t index;
		if (!section_index(ctx, s, vlan ? "vlan" : "port", vlan ? info.vlans : info.ports,
		                   &index)) {
			l.failed = 1;
			continue;
		}
		switch_scope scope = vlan ? SCOPE_VLAN : SCOPE_PORT;
		// a VLAN without vid carries the VLAN's own number
		if (vlan && !section_option(ctx, s, "vid"))
			set_attr(&l, scope, index, "vid", std::to_string(index).c_str());
		set_options(&l, s, scope, index, {"device", vlan ? "vlan" : "port"});
	}
	set_attr(&l, SCOPE_GLOBAL, 0, "apply", nullptr);
	dalk_free_context(ctx);
	return l.failed;
}
