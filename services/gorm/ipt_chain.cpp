// Chain operations, each printed in debug mode.
#include "ipt_internal.h"
#include "output.h"

#include <cstring>

namespace
{

bool is_chain(gorm_ipt *h, const char *chain)
{
	return gorm_v6(h) ? ip6tc_is_chain(chain, h->h) : iptc_is_chain(chain, h->h);
}

const void *first_rule(gorm_ipt *h, const char *chain)
{
	return gorm_v6(h) ? (const void *)ip6tc_first_rule(chain, h->h)
	                  : (const void *)iptc_first_rule(chain, h->h);
}

const void *next_rule(gorm_ipt *h, const void *prev)
{
	return gorm_v6(h) ? (const void *)ip6tc_next_rule((const ip6t_entry *)prev, h->h)
	                  : (const void *)iptc_next_rule((const ipt_entry *)prev, h->h);
}

const char *rule_target(gorm_ipt *h, const void *e)
{
	return gorm_v6(h) ? ip6tc_get_target((const ip6t_entry *)e, h->h)
	                  : iptc_get_target((const ipt_entry *)e, h->h);
}

bool delete_num(gorm_ipt *h, const char *chain, unsigned int num)
{
	if (gorm_ipt_debug) {
		gorm_ipt_debug_prefix(h);
		printf("-D %s %u\n", chain, num + 1);
	}
	return gorm_v6(h) ? ip6tc_delete_num_entry(chain, num, h->h)
	                  : iptc_delete_num_entry(chain, num, h->h);
}

// Whether the rule carries a comment match beginning with the marker.
bool has_marker(gorm_ipt *h, const void *e)
{
	size_t head = gorm_v6(h) ? sizeof(ip6t_entry) : sizeof(ipt_entry);
	unsigned int end = gorm_v6(h) ? ((const ip6t_entry *)e)->target_offset
	                              : ((const ipt_entry *)e)->target_offset;
	for (size_t off = head; off + sizeof(xt_entry_match) <= end;) {
		auto *m = reinterpret_cast<const xt_entry_match *>((const char *)e + off);
		if (m->u.match_size < sizeof(xt_entry_match))
			break;
		if (!strcmp(m->u.user.name, "comment") &&
		    m->u.match_size >= sizeof(xt_entry_match) + 5 &&
		    !strncmp((const char *)m->data, "!gorm", 5))
			return true;
		off += m->u.match_size;
	}
	return false;
}

} // namespace

bool gorm_ipt_chain_exists(gorm_ipt *h, const char *chain)
{
	return is_chain(h, chain);
}

void gorm_ipt_create(gorm_ipt *h, bool only_if_missing, const char *chain)
{
	if (only_if_missing && is_chain(h, chain))
		return;
	if (gorm_ipt_debug) {
		gorm_ipt_debug_prefix(h);
		printf("-N %s\n", chain);
	}
	if (gorm_v6(h))
		ip6tc_create_chain(chain, h->h);
	else
		iptc_create_chain(chain, h->h);
}

void gorm_ipt_flush(gorm_ipt *h, const char *chain)
{
	if (!is_chain(h, chain))
		return;
	if (gorm_ipt_debug) {
		gorm_ipt_debug_prefix(h);
		printf("-F %s\n", chain);
	}
	if (gorm_v6(h))
		ip6tc_flush_entries(chain, h->h);
	else
		iptc_flush_entries(chain, h->h);
}

void gorm_ipt_delete(gorm_ipt *h, bool keep_if_used, const char *chain)
{
	if (!is_chain(h, chain))
		return;
	unsigned int refs = 0;
	if (keep_if_used) {
		bool ok = gorm_v6(h) ? ip6tc_get_references(&refs, chain, h->h)
		                     : iptc_get_references(&refs, chain, h->h);
		if (ok && refs > 0)
			return;
	}
	// Every rule that jumps to the chain goes first.
	for (const std::string &c : gorm_ipt_chains(h)) {
		unsigned int num = 0;
		for (const void *e = first_rule(h, c.c_str()); e;) {
			const char *t = rule_target(h, e);
			if (t && !strcmp(t, chain)) {
				delete_num(h, c.c_str(), num);
				num = 0;
				e = first_rule(h, c.c_str());
				continue;
			}
			num++;
			e = next_rule(h, e);
		}
	}
	if (gorm_ipt_debug) {
		gorm_ipt_debug_prefix(h);
		printf("-X %s\n", chain);
	}
	if (gorm_v6(h))
		ip6tc_delete_chain(chain, h->h);
	else
		iptc_delete_chain(chain, h->h);
}

void gorm_ipt_set_policy(gorm_ipt *h, const char *chain, int policy)
{
	const char *name = gorm_flag_name(policy);
	if (gorm_ipt_debug) {
		gorm_ipt_debug_prefix(h);
		printf("-P %s %s\n", chain, name);
	}
	if (gorm_v6(h))
		ip6tc_set_policy(chain, name, nullptr, h->h);
	else
		iptc_set_policy(chain, name, nullptr, h->h);
}

void gorm_ipt_remove_own_rules(gorm_ipt *h, const char *chain)
{
	if (!is_chain(h, chain))
		return;
	unsigned int num = 0;
	for (const void *e = first_rule(h, chain); e;) {
		if (has_marker(h, e)) {
			delete_num(h, chain, num);
			num = 0;
			e = first_rule(h, chain);
			continue;
		}
		num++;
		e = next_rule(h, e);
	}
}

bool gorm_ipt_is_removable(gorm_ipt *h, const char *chain)
{
	bool builtin = gorm_v6(h) ? ip6tc_builtin(chain, h->h) : iptc_builtin(chain, h->h);
	return !builtin && !first_rule(h, chain);
}

std::vector<std::string> gorm_ipt_chains(gorm_ipt *h)
{
	std::vector<std::string> out;
	for (const char *c = gorm_v6(h) ? ip6tc_first_chain(h->h) : iptc_first_chain(h->h); c;
	     c = gorm_v6(h) ? ip6tc_next_chain(h->h) : iptc_next_chain(h->h))
		out.push_back(c);
	return out;
}
