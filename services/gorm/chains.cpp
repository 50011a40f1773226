// Chain layout, default and zone chains, and teardown.
#include "chains.h"
#include "section_rules.h"

const gorm_chain_spec gorm_toplevel_chains[7] = {
        {0, GORM_TABLE_FILTER, 0, "reject"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "input_rule"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "output_rule"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "forwarding_rule"},
        {0, GORM_TABLE_FILTER, GORM_SYN_FLOOD, "syn_flood"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_CUSTOM_CHAINS, "prerouting_rule"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_CUSTOM_CHAINS, "postrouting_rule"},
};

const gorm_chain_spec gorm_zone_chains_table[18] = {
        {0, GORM_TABLE_FILTER, 0, "zone_?_input"},
        {0, GORM_TABLE_FILTER, 0, "zone_?_output"},
        {0, GORM_TABLE_FILTER, 0, "zone_?_forward"},
        {0, GORM_TABLE_FILTER, GORM_SRC_ACCEPT, "zone_?_src_ACCEPT"},
        {0, GORM_TABLE_FILTER, GORM_SRC_REJECT, "zone_?_src_REJECT"},
        {0, GORM_TABLE_FILTER, GORM_SRC_DROP, "zone_?_src_DROP"},
        {0, GORM_TABLE_FILTER, GORM_ACCEPT, "zone_?_dest_ACCEPT"},
        {0, GORM_TABLE_FILTER, GORM_REJECT, "zone_?_dest_REJECT"},
        {0, GORM_TABLE_FILTER, GORM_DROP, "zone_?_dest_DROP"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_SNAT, "zone_?_postrouting"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_DNAT, "zone_?_prerouting"},
        {0, GORM_TABLE_RAW, GORM_HELPER, "zone_?_helper"},
        {0, GORM_TABLE_RAW, GORM_NOTRACK, "zone_?_notrack"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "input_?_rule"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "output_?_rule"},
        {0, GORM_TABLE_FILTER, GORM_CUSTOM_CHAINS, "forwarding_?_rule"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_CUSTOM_CHAINS, "prerouting_?_rule"},
        {GORM_FAMILY_V4, GORM_TABLE_NAT, GORM_CUSTOM_CHAINS, "postrouting_?_rule"},
};

std::string gorm_chain_name(const char *pattern, const std::string &zone)
{
	std::string out;
	for (const char *p = pattern; *p; p++)
		if (*p == '?')
			out += zone;
		else
			out += *p;
	return out.substr(0, 31);
}

bool gorm_chain_applies(const gorm_chain_spec &c, const gorm_ipt *h, uint32_t word)
{
	return (!c.family || c.family == h->family) && c.table == h->table &&
	       (!c.flag || (word & gorm_bit(c.flag)));
}

void gorm_default_chains(gorm_ipt *h, gorm_state *s, bool reload)
{
	gorm_defaults &d = s->defaults;
	if (h->family == GORM_FAMILY_V6 && d.disable_ipv6)
		return;
	if (h->table == GORM_TABLE_FILTER) {
		const char *chains[] = {"INPUT", "OUTPUT", "FORWARD"};
		int policies[] = {d.policy_input, d.policy_output, d.policy_forward};
		for (int i = 0; i < 3; i++)
			if (policies[i])
				gorm_ipt_set_policy(h, chains[i],
				                    policies[i] == GORM_REJECT ? GORM_DROP
				                                               : policies[i]);
	}
	uint32_t &word = d.flags[gorm_word(h->family)];
	if (d.custom_chains)
		word |= gorm_bit(GORM_CUSTOM_CHAINS);
	if (d.syn_flood)
		word |= gorm_bit(GORM_SYN_FLOOD);
	for (const gorm_chain_spec &c : gorm_toplevel_chains)
		if (gorm_chain_applies(c, h, word))
			gorm_ipt_create(h, reload, c.pattern);
	word |= gorm_bit(h->table);
}

void gorm_zone_chains(gorm_ipt *h, gorm_zone *z, bool reload)
{
	if (z->family && z->family != h->family)
		return;
	uint32_t &word = z->flags[gorm_word(h->family)];
	word |= gorm_bit(h->table);
	if (z->custom_chains)
		word |= gorm_bit(GORM_CUSTOM_CHAINS);
	for (const gorm_chain_spec &c : gorm_zone_chains_table)
		if (gorm_chain_applies(c, h, word))
			gorm_ipt_create(h, reload, gorm_chain_name(c.pattern, z->name).c_str());
	if (!z->custom_chains)
		return;
	char comment[64];
	if (h->table == GORM_TABLE_FILTER) {
		const char *words[] = {"input", "output", "forwarding"};
		const char *chains[] = {"zone_?_input", "zone_?_output", "zone_?_forward"};
		for (int i = 0; i < 3; i++) {
			gorm_ipt_rule *r = gorm_ipt_rule_new(h);
			snprintf(comment, sizeof(comment), "Custom %s %s rule chain",
			         z->name.c_str(), words[i]);
			gorm_ipt_rule_comment(r, comment);
			gorm_ipt_rule_target(
			        r, gorm_chain_name((std::string(words[i]) + "_?_rule").c_str(),
			                           z->name)
			                   .c_str());
			gorm_ipt_rule_append(r, false, gorm_chain_name(chains[i], z->name).c_str());
		}
	} else if (h->table == GORM_TABLE_NAT && h->family == GORM_FAMILY_V4) {
		const char *words[] = {"prerouting", "postrouting"};
		for (const char *w : words) {
			gorm_ipt_rule *r = gorm_ipt_rule_new(h);
			snprintf(comment, sizeof(comment), "Custom %s %s rule chain",
			         z->name.c_str(), w);
			gorm_ipt_rule_comment(r, comment);
			gorm_ipt_rule_target(
			        r, gorm_chain_name((std::string(w) + "_?_rule").c_str(), z->name)
			                   .c_str());
			gorm_ipt_rule_append(
			        r, false,
			        gorm_chain_name(("zone_?_" + std::string(w)).c_str(), z->name)
			                .c_str());
		}
	}
}

void gorm_populate(gorm_ipt *h, gorm_state *s, bool reload)
{
	gorm_default_chains(h, s, reload);
	for (gorm_zone *z : s->zones)
		gorm_zone_chains(h, z, reload);
	gorm_head_rules(h, s->defaults);
	gorm_section_rules(h, s);
	for (gorm_zone *z : s->zones)
		gorm_zone_rules(h, s, z);
	gorm_tail_rules(h, s->defaults);
}

namespace
{

const char *const builtin_chains[] = {"INPUT", "OUTPUT", "FORWARD", "PREROUTING", "POSTROUTING"};

} // namespace

void gorm_clear_rules(gorm_ipt *h, gorm_state *run, bool reload)
{
	uint32_t &word = run->defaults.flags[gorm_word(h->family)];
	if (!(word & gorm_bit(h->table)))
		return;
	if (h->table == GORM_TABLE_FILTER)
		for (const char *c : {"INPUT", "OUTPUT", "FORWARD"})
			gorm_ipt_set_policy(h, c, reload ? GORM_DROP : GORM_ACCEPT);
	for (const char *c : builtin_chains)
		gorm_ipt_remove_own_rules(h, c);
	for (const gorm_chain_spec &c : gorm_toplevel_chains)
		if (gorm_chain_applies(c, h, word) && !(reload && c.flag == GORM_CUSTOM_CHAINS))
			gorm_ipt_flush(h, c.pattern);
	for (const gorm_chain_spec &c : gorm_toplevel_chains)
		if (gorm_chain_applies(c, h, word))
			gorm_ipt_delete(h, reload, c.pattern);
	word &= ~gorm_bit(h->table);
}

void gorm_clear_zones(gorm_ipt *h, gorm_state *run, bool reload)
{
	for (gorm_zone *z : run->zones) {
		uint32_t &word = z->flags[gorm_word(h->family)];
		if (!(word & gorm_bit(h->table)))
			continue;
		for (const gorm_chain_spec &c : gorm_zone_chains_table)
			if (gorm_chain_applies(c, h, word) &&
			    !(reload && c.flag == GORM_CUSTOM_CHAINS))
				gorm_ipt_flush(h, gorm_chain_name(c.pattern, z->name).c_str());
		for (const gorm_chain_spec &c : gorm_zone_chains_table)
			if (gorm_chain_applies(c, h, word))
				gorm_ipt_delete(h, reload,
				                gorm_chain_name(c.pattern, z->name).c_str());
		word &= ~gorm_bit(h->table);
	}
}

void gorm_purge(gorm_ipt *h)
{
	if (h->table == GORM_TABLE_FILTER)
		for (const char *c : {"INPUT", "OUTPUT", "FORWARD"})
			gorm_ipt_set_policy(h, c, GORM_ACCEPT);
	std::vector<std::string> chains = gorm_ipt_chains(h);
	for (const std::string &c : chains)
		gorm_ipt_flush(h, c.c_str());
	for (const std::string &c : chains)
		if (gorm_ipt_is_removable(h, c.c_str()))
			gorm_ipt_delete(h, false, c.c_str());
}
