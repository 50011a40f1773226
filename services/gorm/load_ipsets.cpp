// Ipsets: bus entries of type "ipset", then ipset sections, with the check
// of storage method and datatypes against the kernel's set types.
#include "loader.h"
#include "values.h"

namespace
{

using S = gorm_ipset;

enum { IP = 1, PORT = 2, MAC = 3, NET = 4, SET = 5 };
enum { BITMAP = 1, HASH = 2, LIST = 3 };
enum {
	O_IPRANGE = 1,
	O_PORTRANGE = 2,
	O_NETMASK = 4,
	O_HASHSIZE = 8,
	O_MAXELEM = 16,
	O_FAMILY = 32
};

constexpr uint32_t pack(int a, int b = 0, int c = 0)
{
	return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16;
}

const struct {
	int method;
	uint32_t types;
	int required;
	int optional;
} set_types[] = {
        {BITMAP, pack(IP), O_IPRANGE, O_NETMASK},
        {BITMAP, pack(IP, MAC), O_IPRANGE, 0},
        {BITMAP, pack(PORT), O_PORTRANGE, 0},
        {HASH, pack(IP), 0, O_NETMASK | O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {HASH, pack(NET), 0, O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {HASH, pack(IP, PORT), 0, O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {HASH, pack(NET, PORT), 0, O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {HASH, pack(IP, PORT, IP), 0, O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {HASH, pack(IP, PORT, NET), 0, O_HASHSIZE | O_MAXELEM | O_FAMILY},
        {LIST, pack(SET), 0, O_MAXELEM},
};

const char *const method_names[] = {"", "bitmap", "hash", "list"};

const gorm_option<S> ipset_options[] = {
        GORM_OPT(S, "enabled", gorm_parse_bool, enabled),
        GORM_OPT(S, "reload_set", gorm_parse_bool, reload_set),
        GORM_OPT(S, "counters", gorm_parse_bool, counters),
        GORM_OPT(S, "comment", gorm_parse_bool, comment),
        GORM_OPT(S, "name", gorm_parse_string, name),
        GORM_OPT(S, "family", gorm_parse_family, family),
        GORM_OPT(S, "storage", gorm_parse_storage, method),
        GORM_LIST(S, "match", gorm_parse_datatype, match),
        GORM_OPT(S, "iprange", gorm_parse_address, iprange),
        GORM_OPT(S, "portrange", gorm_parse_port, portrange),
        GORM_OPT(S, "netmask", gorm_parse_int, netmask),
        GORM_OPT(S, "maxelem", gorm_parse_int, maxelem),
        GORM_OPT(S, "hashsize", gorm_parse_int, hashsize),
        GORM_OPT(S, "timeout", gorm_parse_int, timeout),
        GORM_OPT(S, "external", gorm_parse_string, external),
        GORM_LIST(S, "entry", gorm_parse_string, entries),
        GORM_OPT(S, "loadfile", gorm_parse_string, loadfile),
};

bool check(const gorm_origin &o, S &s)
{
	if (!s.external.empty() && s.name.empty())
		s.name = s.external;
	if (s.name.empty()) {
		gorm_warn_at(o, "ipset must have a name assigned");
		return false;
	}
	if (s.family == GORM_FAMILY_ANY) {
		gorm_warn_at(o, "must not have family 'any'");
		return false;
	}
	if (s.iprange.set && s.iprange.family != s.family) {
		gorm_warn_at(o, "has iprange of wrong address family");
		return false;
	}
	if (s.match.empty()) {
		gorm_warn_at(o, "has no datatypes assigned");
		return false;
	}
	if (s.match.size() > 3) {
		gorm_warn_at(o, "must not have more than 3 datatypes assigned");
		return false;
	}
	uint32_t types = 0;
	for (size_t i = 0; i < s.match.size(); i++)
		types |= uint32_t(s.match[i].type) << (8 * i);
	if (!s.method) {
		for (const auto &t : set_types)
			if (t.types == types &&
			    (s.family == GORM_FAMILY_V4 || (t.optional & O_FAMILY))) {
				s.method = t.method;
				gorm_warn_at(o, "defines no storage method, assuming '%s'",
				             method_names[t.method]);
				break;
			}
	}
	const auto *row = &set_types[0];
	bool found = false;
	for (const auto &t : set_types)
		if (t.method == s.method && t.types == types) {
			row = &t;
			found = true;
			break;
		}
	if (!found) {
		gorm_warn_at(o, "has an invalid combination of storage method and matches");
		return false;
	}
	if (!s.external.empty())
		return true;
	if ((row->required & O_IPRANGE) && !s.iprange.set) {
		gorm_warn_at(o, "requires an ip range");
		return false;
	}
	if ((row->required & O_PORTRANGE) && !s.portrange.set) {
		gorm_warn_at(o, "requires a port range");
		return false;
	}
	int uses = row->required | row->optional;
	if (s.iprange.set && !(uses & O_IPRANGE)) {
		gorm_warn_at(o, "iprange ignored");
		s.iprange = gorm_address{};
	}
	if (s.portrange.set && !(uses & O_PORTRANGE)) {
		gorm_warn_at(o, "portrange ignored");
		s.portrange = gorm_port{};
	}
	if (s.netmask && !(uses & O_NETMASK)) {
		gorm_warn_at(o, "netmask ignored");
		s.netmask = 0;
	}
	if (s.hashsize && !(uses & O_HASHSIZE)) {
		gorm_warn_at(o, "hashsize ignored");
		s.hashsize = 0;
	}
	if (s.maxelem && !(uses & O_MAXELEM)) {
		gorm_warn_at(o, "maxelem ignored");
		s.maxelem = 0;
	}
	if (s.family != GORM_FAMILY_V4 && !(uses & O_FAMILY)) {
		gorm_warn_at(o, "family ignored");
		s.family = GORM_FAMILY_V4;
	}
	return true;
}

void add(gorm_load_ctx &c, const gorm_origin &o, S *s, bool ok, bool from_bus)
{
	if (!s->enabled) {
		delete s;
		return;
	}
	if (!ok) {
		if (from_bus) {
			gorm_warn_at(o, "skipped due to invalid options");
			delete s;
			return;
		}
		gorm_warn_at(o, "has invalid options");
	}
	if (!check(o, *s)) {
		delete s;
		return;
	}
	c.state->ipsets.push_back(s);
}

} // namespace

void gorm_load_ipsets(gorm_load_ctx &c)
{
	if (c.state->disable_ipsets)
		return;
	for (const gorm_bus_entry &e : *c.entries) {
		if (e.type != "ipset")
			continue;
		gorm_origin o;
		o.kind = "ipset";
		o.name = e.has_name ? e.name : "";
		auto *s = new S;
		bool ok = gorm_apply_entry(e, "vesk ipset", ipset_options, *s);
		if (o.name.empty())
			o.name = s->name;
		add(c, o, s, ok, true);
	}
	gorm_foreach_section(c.package, "ipset", [&](dalk_section *sec) {
		gorm_origin o;
		o.section = sec;
		auto *s = new S;
		bool ok = gorm_apply_section(sec, ipset_options, *s);
		add(c, o, s, ok, false);
	});
}

gorm_ipset *gorm_lookup_ipset(gorm_state *s, const std::string &name)
{
	for (gorm_ipset *i : s->ipsets)
		if (i->name == name)
			return i;
	return nullptr;
}
