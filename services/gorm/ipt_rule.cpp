// The rule builder: a rule is collected as command-line words, then parsed
// through the extensions into an entry and appended to a chain.
#include "ipt_internal.h"
#include "output.h"
#include "values.h"

#include <arpa/inet.h>
#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace
{

// Set while a rule is parsed: a fatal extension error abandons the rule.
jmp_buf *rule_jmp;

ipt_entry *e4(gorm_ipt_rule *r)
{
	return reinterpret_cast<ipt_entry *>(r->head);
}

ip6t_entry *e6(gorm_ipt_rule *r)
{
	return reinterpret_cast<ip6t_entry *>(r->head);
}

const char *proto_name(uint16_t proto)
{
	for (const xtables_pprot *p = xtables_chain_protos; p->name; p++)
		if (p->num == proto)
			return p->name;
	return nullptr;
}

void set_interface(gorm_ipt_rule *r, bool out, const char *name, bool invert)
{
	if (gorm_v6(r->h)) {
		ip6t_entry *e = e6(r);
		xtables_parse_interface(name, out ? e->ipv6.outiface : e->ipv6.iniface,
		                        out ? e->ipv6.outiface_mask : e->ipv6.iniface_mask);
		if (invert)
			e->ipv6.invflags |= out ? IP6T_INV_VIA_OUT : IP6T_INV_VIA_IN;
	} else {
		ipt_entry *e = e4(r);
		xtables_parse_interface(name, out ? e->ip.outiface : e->ip.iniface,
		                        out ? e->ip.outiface_mask : e->ip.iniface_mask);
		if (invert)
			e->ip.invflags |= out ? IPT_INV_VIA_OUT : IPT_INV_VIA_IN;
	}
}

// An address that is no range goes into the entry head, masked.
bool set_address(gorm_ipt_rule *r, bool dest, const gorm_address &a)
{
	bool v6 = gorm_v6(r->h);
	if (a.family != (v6 ? GORM_FAMILY_V6 : GORM_FAMILY_V4))
		return false;
	int n = v6 ? 16 : 4;
	uint8_t addr[16], mask[16];
	for (int i = 0; i < n; i++) {
		mask[i] = a.mask[i];
		addr[i] = a.addr[i] & a.mask[i];
	}
	if (v6) {
		ip6t_entry *e = e6(r);
		memcpy(dest ? &e->ipv6.dst : &e->ipv6.src, addr, 16);
		memcpy(dest ? &e->ipv6.dmsk : &e->ipv6.smsk, mask, 16);
		if (a.invert)
			e->ipv6.invflags |= dest ? IP6T_INV_DSTIP : IP6T_INV_SRCIP;
	} else {
		ipt_entry *e = e4(r);
		memcpy(dest ? &e->ip.dst : &e->ip.src, addr, 4);
		memcpy(dest ? &e->ip.dmsk : &e->ip.smsk, mask, 4);
		if (a.invert)
			e->ip.invflags |= dest ? IPT_INV_DSTIP : IPT_INV_SRCIP;
	}
	return true;
}

void set_proto(gorm_ipt_rule *r, uint16_t proto, bool invert)
{
	if (gorm_v6(r->h) && proto == 1)
		proto = 58;
	r->proto = proto;
	if (gorm_v6(r->h)) {
		ip6t_entry *e = e6(r);
		e->ipv6.proto = proto;
		e->ipv6.flags |= IP6T_F_PROTO;
		if (invert)
			e->ipv6.invflags |= XT_INV_PROTO;
	} else {
		ipt_entry *e = e4(r);
		e->ip.proto = proto;
		if (invert)
			e->ip.invflags |= XT_INV_PROTO;
	}
}

std::string range_text(const gorm_address &a)
{
	return gorm_address_text(a.family, a.addr) + "-" + gorm_address_text(a.family, a.mask);
}

} // namespace

gorm_ipt_rule *gorm_ipt_rule_new(gorm_ipt *h)
{
	auto *r = new gorm_ipt_rule;
	memset(r->head, 0, sizeof(r->head));
	r->h = h;
	return r;
}

gorm_ipt_rule *gorm_ipt_rule_create(gorm_ipt *h, const gorm_proto *proto, const gorm_device *in,
                                    const gorm_device *out, const gorm_address *src,
                                    const gorm_address *dest)
{
	gorm_ipt_rule *r = gorm_ipt_rule_new(h);
	if (proto && !proto->any)
		set_proto(r, uint16_t(proto->number), proto->invert);
	if (in && in->set && !in->any)
		set_interface(r, false, in->name.c_str(), in->invert);
	if (out && out->set && !out->any)
		set_interface(r, true, out->name.c_str(), out->invert);
	bool range = (src && src->set && src->range) || (dest && dest->set && dest->range);
	if (range)
		gorm_ipt_rule_arg(r, false, "-m", "iprange");
	// An address the table cannot hold must not widen the rule to any address.
	if (src && src->set) {
		if (src->range)
			gorm_ipt_rule_arg(r, src->invert, "--src-range", range_text(*src).c_str());
		else if (!set_address(r, false, *src))
			r->bad_address = gorm_address_text(src->family, src->addr);
	}
	if (dest && dest->set) {
		if (dest->range)
			gorm_ipt_rule_arg(r, dest->invert, "--dst-range",
			                  range_text(*dest).c_str());
		else if (!set_address(r, true, *dest))
			r->bad_address = gorm_address_text(dest->family, dest->addr);
	}
	return r;
}

void gorm_ipt_rule_arg(gorm_ipt_rule *r, bool negate, const char *word, const char *value)
{
	if (negate)
		r->args.push_back("!");
	r->args.push_back(word);
	if (value)
		r->args.push_back(value);
}

void gorm_ipt_rule_target(gorm_ipt_rule *r, const char *name)
{
	gorm_ipt_rule_arg(r, false, "-j", std::string(name).substr(0, 31).c_str());
}

void gorm_ipt_rule_comment(gorm_ipt_rule *r, const char *text)
{
	if (!text || !*text)
		return;
	gorm_ipt_rule_arg(r, false, "-m", "comment");
	gorm_ipt_rule_arg(r, false, "--comment", std::string(text).substr(0, 255).c_str());
}

void gorm_ipt_rule_extra(gorm_ipt_rule *r, const std::string &text)
{
	size_t pos = 0;
	while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
		size_t end = text.find_first_of(" \t", pos);
		r->args.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
		pos = end;
	}
}

void gorm_ipt_rule_mac(gorm_ipt_rule *r, const gorm_mac &mac)
{
	if (!mac.set)
		return;
	char buf[18];
	snprintf(buf, sizeof(buf), "%02x:%02x:%02x:%02x:%02x:%02x", mac.mac[0], mac.mac[1],
	         mac.mac[2], mac.mac[3], mac.mac[4], mac.mac[5]);
	gorm_ipt_rule_arg(r, false, "-m", "mac");
	gorm_ipt_rule_arg(r, mac.invert, "--mac-source", buf);
}

void gorm_ipt_rule_helper(gorm_ipt_rule *r, const gorm_helpermatch &helper)
{
	if (!helper.set)
		return;
	gorm_ipt_rule_arg(r, false, "-m", "helper");
	gorm_ipt_rule_arg(r, helper.invert, "--helper", helper.name.c_str());
}

void gorm_ipt_rule_mark(gorm_ipt_rule *r, const gorm_mark &mark)
{
	if (!mark.set)
		return;
	char buf[32];
	if (mark.mask == 0xffffffffu)
		snprintf(buf, sizeof(buf), "0x%x", mark.mark);
	else
		snprintf(buf, sizeof(buf), "0x%x/0x%x", mark.mark, mark.mask);
	gorm_ipt_rule_arg(r, false, "-m", "mark");
	gorm_ipt_rule_arg(r, mark.invert, "--mark", buf);
}

namespace
{

bool date_set(const tm &t)
{
	return t.tm_year || t.tm_mon || t.tm_mday || t.tm_hour || t.tm_min || t.tm_sec;
}

std::string day_list(uint32_t bits, int last)
{
	std::string out;
	for (int d = 1; d <= last; d++)
		if (bits & (1u << d)) {
			if (!out.empty())
				out += ",";
			out += std::to_string(d);
		}
	return out;
}

} // namespace

void gorm_ipt_rule_time(gorm_ipt_rule *r, const gorm_time &t)
{
	bool ds = t.has_datestart && date_set(t.datestart);
	bool de = t.has_datestop && date_set(t.datestop);
	bool md = t.monthdays & ~1u, wd = t.weekdays & ~1u;
	if (!ds && !de && !t.timestart && !t.timestop && !md && !wd)
		return;
	char buf[64];
	gorm_ipt_rule_arg(r, false, "-m", "time");
	if (!t.utc)
		gorm_ipt_rule_arg(r, false, "--kerneltz");
	if (ds) {
		strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &t.datestart);
		gorm_ipt_rule_arg(r, false, "--datestart", buf);
	}
	if (de) {
		strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &t.datestop);
		gorm_ipt_rule_arg(r, false, "--datestop", buf);
	}
	if (t.timestart) {
		snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.timestart / 3600,
		         t.timestart / 60 % 60, t.timestart % 60);
		gorm_ipt_rule_arg(r, false, "--timestart", buf);
	}
	if (t.timestop) {
		snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.timestop / 3600,
		         t.timestop / 60 % 60, t.timestop % 60);
		gorm_ipt_rule_arg(r, false, "--timestop", buf);
	}
	if (md)
		gorm_ipt_rule_arg(r, t.monthdays & 1, "--monthdays",
		                  day_list(t.monthdays, 31).c_str());
	if (wd)
		gorm_ipt_rule_arg(r, t.weekdays & 1, "--weekdays", day_list(t.weekdays, 7).c_str());
}

void gorm_ipt_rule_ipset(gorm_ipt_rule *r, const gorm_setmatch &set)
{
	if (!set.set || !set.ptr)
		return;
	const gorm_ipset *s = set.ptr;
	std::string dirs;
	for (size_t i = 0; i < s->match.size(); i++) {
		int d = i < 3 && set.dir[i] ? set.dir[i] : s->match[i].dir;
		if (i)
			dirs += ",";
		dirs += d == 2 ? "dst" : "src";
	}
	gorm_ipt_rule_arg(r, false, "-m", "set");
	gorm_ipt_rule_arg(r, set.invert, "--match-set",
	                  (s->external.empty() ? s->name : s->external).c_str());
	r->args.push_back(dirs);
}

void gorm_ipt_rule_limit(gorm_ipt_rule *r, const gorm_limit &limit)
{
	if (!limit.rate)
		return;
	char buf[32];
	snprintf(buf, sizeof(buf), "%u/%s", unsigned(limit.rate), gorm_limit_unit_name(limit.unit));
	gorm_ipt_rule_arg(r, false, "-m", "limit");
	gorm_ipt_rule_arg(r, limit.invert, "--limit", buf);
	if (limit.burst > 0)
		gorm_ipt_rule_arg(r, limit.invert, "--limit-burst",
		                  std::to_string(limit.burst).c_str());
}

void gorm_ipt_rule_ports(gorm_ipt_rule *r, const gorm_port *src, const gorm_port *dest)
{
	if (!proto_name(r->proto) || !r->proto)
		return;
	char buf[16];
	for (int i = 0; i < 2; i++) {
		const gorm_port *p = i ? dest : src;
		if (!p || !p->set)
			continue;
		if (p->min == p->max)
			snprintf(buf, sizeof(buf), "%u", p->min);
		else
			snprintf(buf, sizeof(buf), "%u:%u", p->min, p->max);
		gorm_ipt_rule_arg(r, p->invert, i ? "--dport" : "--sport", buf);
	}
}

void gorm_ipt_rule_nat_target(gorm_ipt_rule *r, bool dnat, const gorm_address *addr,
                              const gorm_port *port)
{
	std::string to;
	if (addr && addr->set)
		to = gorm_address_text(GORM_FAMILY_V4, addr->addr);
	if (port && port->set) {
		to += ":" + std::to_string(port->min);
		if (port->max != port->min)
			to += "-" + std::to_string(port->max);
	}
	gorm_ipt_rule_target(r, dnat ? "DNAT" : "SNAT");
	gorm_ipt_rule_arg(r, false, dnat ? "--to-destination" : "--to-source", to.c_str());
}

extern "C" void gorm_xt_exit_error(enum xtables_exittype status, const char *msg, ...)
{
	char text[1024];
	va_list ap;
	va_start(ap, msg);
	vsnprintf(text, sizeof(text), msg, ap);
	va_end(ap);
	size_t len = strlen(text);
	while (len && text[len - 1] == '\n')
		text[--len] = 0;
	fprintf(stderr, "     ! Exception: %s\n", text);
	if (rule_jmp)
		longjmp(*rule_jmp, status ? int(status) : 1);
	exit(int(status));
}

namespace
{

// The parse below runs under setjmp: it keeps its state in the rule, and
// no local with a destructor lives across an extension call.

xtables_match *init_match(gorm_ipt_rule *r, const char *name)
{
	xtables_match *m = xtables_find_match(name, XTF_TRY_LOAD, &r->matches);
	if (!m)
		return nullptr;
	size_t size = XT_ALIGN(sizeof(xt_entry_match)) + m->size;
	m->m = static_cast<xt_entry_match *>(xtables_calloc(1, size));
	m->m->u.match_size = uint16_t(size);
	strcpy(m->m->u.user.name, m->real_name ? m->real_name : m->name);
	m->m->u.user.revision = m->revision;
	m->mflags = 0;
	m->option_offset = 256;
	if (m->udata_size) {
		free(m->udata);
		m->udata = xtables_calloc(1, m->udata_size);
	}
	if (m->init)
		m->init(m->m);
	return m;
}

bool init_target(gorm_ipt_rule *r, const char *name)
{
	bool chain = gorm_ipt_chain_exists(r->h, name);
	xtables_target *t = xtables_find_target(chain ? XT_STANDARD_TARGET : name, XTF_TRY_LOAD);
	if (!t) {
		gorm_warn("gorm_ipt_rule_append(): Can't find target '%s'", name);
		return false;
	}
	size_t size = XT_ALIGN(sizeof(xt_entry_target)) + t->size;
	auto *et = static_cast<xt_entry_target *>(xtables_calloc(1, size));
	et->u.target_size = uint16_t(size);
	strcpy(et->u.user.name, t->real_name ? t->real_name : t->name);
	et->u.user.revision = t->revision;
	free(r->target_data);
	r->target_data = et;
	t->t = et;
	t->tflags = 0;
	t->option_offset = 256;
	if (t->udata_size) {
		free(t->udata);
		t->udata = xtables_calloc(1, t->udata_size);
	}
	if (t->init)
		t->init(et);
	// Verdicts and chains are standard targets carrying the name.
	if (!strcmp(t->name, "standard"))
		strncpy(et->u.user.name, name, sizeof(et->u.user.name) - 1);
	r->target = t;
	return true;
}

// An option of an extension: its id and whether it takes a value.
struct ext_option {
	int id;
	bool has_arg;
};

bool find_option(const xt_option_entry *x6, const option *extra, const char *name, ext_option &out)
{
	for (const xt_option_entry *o = x6; o && o->name; o++)
		if (!strcmp(o->name, name)) {
			out.id = int(o->id);
			out.has_arg = o->type != XTTYPE_NONE;
			return true;
		}
	for (const option *o = extra; o && o->name; o++)
		if (!strcmp(o->name, name)) {
			out.id = o->val;
			out.has_arg = o->has_arg == required_argument;
			return true;
		}
	return false;
}

// Runs option `i` (a "--name" word) through its extension; returns the
// index of the next word, or -1 when no extension knows it.
int call_option(gorm_ipt_rule *r, xtables_match *m, xtables_target *t, int i, bool invert)
{
	char **argv = r->argv.data();
	int argc = int(r->argv.size()) - 1;
	const char *name = argv[i] + 2;
	ext_option opt;
	if (m ? !find_option(m->x6_options, m->extra_opts, name, opt)
	      : !find_option(t->x6_options, t->extra_opts, name, opt))
		return -1;
	optind = i + 1;
	optarg = nullptr;
	if (opt.has_arg) {
		if (i + 1 >= argc) {
			gorm_warn("parse_option(): option '%s' needs argument", argv[i]);
			return -2;
		}
		optarg = argv[i + 1];
		optind = i + 2;
	}
	if (m)
		xtables_option_mpcall(unsigned(opt.id) + 256, argv, invert, m, r->head);
	else
		xtables_option_tpcall(unsigned(opt.id) + 256, argv, invert, t, r->head);
	return optind;
}

bool parse_args(gorm_ipt_rule *r)
{
	int argc = int(r->argv.size()) - 1;
	char **argv = r->argv.data();
	xtables_match *current = nullptr; // the most recent -m
	bool target_last = false;         // -j came after the last -m
	bool implicit = false;
	for (int i = 1; i < argc;) {
		bool invert = false;
		if (!strcmp(argv[i], "!")) {
			invert = true;
			if (++i >= argc)
				break;
		}
		const char *w = argv[i];
		const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
		if (!strcmp(w, "-m") || !strcmp(w, "--match")) {
			if (!v || !(current = init_match(r, v))) {
				gorm_warn("gorm_ipt_rule_append(): Can't find match '%s'",
				          v ? v : "");
				return false;
			}
			target_last = false;
			i += 2;
			continue;
		}
		if (!strcmp(w, "-j") || !strcmp(w, "--jump")) {
			if (!v || !init_target(r, v))
				return false;
			target_last = true;
			i += 2;
			continue;
		}
		bool in = !strcmp(w, "-i") || !strcmp(w, "--in-interface");
		bool out = !strcmp(w, "-o") || !strcmp(w, "--out-interface");
		bool src = !strcmp(w, "-s") || !strcmp(w, "--source");
		bool dst = !strcmp(w, "-d") || !strcmp(w, "--destination");
		if (in || out || src || dst) {
			if (!v) {
				gorm_warn("parse_option(): option '%s' needs argument", w);
				return false;
			}
			if (in || out) {
				set_interface(r, out, v, invert);
			} else {
				gorm_address a;
				if (!gorm_parse_address(v, a) || a.range) {
					gorm_warn("gorm_ipt_rule_append(): Bad argument '%s'", v);
					return false;
				}
				a.invert = invert;
				if (!set_address(r, dst, a)) {
					gorm_warn("gorm_ipt_rule_append(): Bad argument '%s'", v);
					return false;
				}
			}
			i += 2;
			continue;
		}
		if (strncmp(w, "--", 2) || !w[2]) {
			gorm_warn("gorm_ipt_rule_append(): Bad argument '%s'", w);
			return false;
		}
		int next = -1;
		if (target_last && r->target)
			next = call_option(r, nullptr, r->target, i, invert);
		if (next == -1 && current)
			next = call_option(r, current, nullptr, i, invert);
		if (next == -1 && r->target && !target_last)
			next = call_option(r, nullptr, r->target, i, invert);
		for (xtables_rule_match *rm = r->matches; next == -1 && rm; rm = rm->next)
			if (rm->match != current)
				next = call_option(r, rm->match, nullptr, i, invert);
		// Options of the protocol's own match load it implicitly (-p tcp --dport).
		if (next == -1 && !implicit && proto_name(r->proto) && r->proto) {
			implicit = true;
			xtables_match *pm = init_match(r, proto_name(r->proto));
			if (pm)
				next = call_option(r, pm, nullptr, i, invert);
		}
		if (next == -2)
			return false;
		if (next == -1) {
			gorm_warn("parse_option(): unknown option '%s'", w);
			return false;
		}
		i = next;
	}
	if (!r->target) {
		gorm_warn("gorm_ipt_rule_append(): Can't find target '%s'", "");
		return false;
	}
	for (xtables_rule_match *rm = r->matches; rm; rm = rm->next)
		xtables_option_mfcall(rm->match);
	xtables_option_tfcall(r->target);
	return true;
}

// The entry: head, matches, target.
void *build_entry(gorm_ipt_rule *r, size_t &size_out)
{
	size_t head = gorm_v6(r->h) ? sizeof(ip6t_entry) : sizeof(ipt_entry);
	size_t size = head;
	for (xtables_rule_match *rm = r->matches; rm; rm = rm->next)
		size += rm->match->m->u.match_size;
	auto *et = static_cast<xt_entry_target *>(r->target_data);
	size_t target_offset = size;
	size += et->u.target_size;
	auto *e = static_cast<unsigned char *>(xtables_calloc(1, size));
	memcpy(e, r->head, head);
	size_t off = head;
	for (xtables_rule_match *rm = r->matches; rm; rm = rm->next) {
		memcpy(e + off, rm->match->m, rm->match->m->u.match_size);
		off += rm->match->m->u.match_size;
	}
	memcpy(e + off, et, et->u.target_size);
	if (gorm_v6(r->h)) {
		auto *x = reinterpret_cast<ip6t_entry *>(e);
		x->target_offset = uint16_t(target_offset);
		x->next_offset = uint16_t(size);
	} else {
		auto *x = reinterpret_cast<ipt_entry *>(e);
		x->target_offset = uint16_t(target_offset);
		x->next_offset = uint16_t(size);
	}
	size_out = size;
	return e;
}

// The mask of the parts of an entry that identify it.
unsigned char *entry_mask(gorm_ipt_rule *r, size_t size)
{
	size_t head = gorm_v6(r->h) ? sizeof(ip6t_entry) : sizeof(ipt_entry);
	auto *mask = static_cast<unsigned char *>(xtables_calloc(1, size));
	memset(mask, 0xff, head);
	size_t off = head;
	for (xtables_rule_match *rm = r->matches; rm; rm = rm->next) {
		memset(mask + off, 0xff,
		       XT_ALIGN(sizeof(xt_entry_match)) + rm->match->userspacesize);
		off += rm->match->m->u.match_size;
	}
	memset(mask + off, 0xff, XT_ALIGN(sizeof(xt_entry_target)) + r->target->userspacesize);
	return mask;
}

void free_rule(gorm_ipt_rule *r)
{
	xtables_rule_matches_free(&r->matches);
	if (r->target)
		r->target->t = nullptr;
	free(r->target_data);
	delete r;
}

void mark_comment(gorm_ipt_rule *r)
{
	for (size_t i = 0; i + 1 < r->args.size(); i++)
		if (r->args[i] == "--comment") {
			// The comment match takes 255 characters: a long text is cut
			// rather than losing the whole rule to the marker.
			r->args[i + 1] = ("!gorm: " + r->args[i + 1]).substr(0, 255);
			return;
		}
	gorm_ipt_rule_arg(r, false, "-m", "comment");
	gorm_ipt_rule_arg(r, false, "--comment", "!gorm");
}

} // namespace

bool gorm_ipt_rule_append(gorm_ipt_rule *r, bool replace, const char *chain_name)
{
	char chain[32];
	snprintf(chain, sizeof(chain), "%s", chain_name);
	if (!r->bad_address.empty()) {
		gorm_warn("gorm_ipt_rule_append(): Bad argument '%s'", r->bad_address.c_str());
		free_rule(r);
		return false;
	}
	mark_comment(r);
	r->argv.clear();
	for (std::string &a : r->args)
		r->argv.push_back(a.data());
	r->argv.push_back(nullptr);

	jmp_buf jb;
	int code = setjmp(jb);
	if (code) {
		rule_jmp = nullptr;
		gorm_info("     ! Skipping due to previous exception (code %u)", unsigned(code));
		free_rule(r);
		return false;
	}
	rule_jmp = &jb;
	bool ok = parse_args(r);
	rule_jmp = nullptr;
	if (!ok) {
		free_rule(r);
		return false;
	}
	size_t size;
	void *e = build_entry(r, size);
	bool v6 = gorm_v6(r->h);
	if (replace) {
		unsigned char *mask = entry_mask(r, size);
		bool deleted = v6 ? ip6tc_delete_entry(chain, (ip6t_entry *)e, mask, r->h->h)
		                  : iptc_delete_entry(chain, (ipt_entry *)e, mask, r->h->h);
		free(mask);
		if (deleted && gorm_ipt_debug)
			gorm_ipt_debug_rule(r, "-D", chain, e);
	}
	if (gorm_ipt_debug)
		gorm_ipt_debug_rule(r, "-A", chain, e);
	bool appended = v6 ? ip6tc_append_entry(chain, (ip6t_entry *)e, r->h->h)
	                   : iptc_append_entry(chain, (ipt_entry *)e, r->h->h);
	if (!appended) {
		if (v6)
			gorm_warn("ip6tc_append_entry(): %s", ip6tc_strerror(errno));
		else
			gorm_warn("iptc_append_entry(): %s\n", iptc_strerror(errno));
		gorm_ipt_failed = true;
	}
	free(e);
	free_rule(r);
	return appended;
}
