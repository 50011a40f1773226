// The chains gorm owns in each table, the base rules of the defaults and
// the zones, and their teardown.
#pragma once

#include "ipt.h"
#include "model.h"

#include <string>

struct gorm_chain_spec {
	int family; // 0 any, 4 IPv4 only
	int table;
	int flag;            // 0 always
	const char *pattern; // "?" is the zone name
};

extern const gorm_chain_spec gorm_toplevel_chains[7];
extern const gorm_chain_spec gorm_zone_chains_table[18];

std::string gorm_chain_name(const char *pattern, const std::string &zone);
// Whether a described chain belongs in this table for the flag word.
bool gorm_chain_applies(const gorm_chain_spec &c, const gorm_ipt *h, uint32_t word);

// One table: default chains, zone chains, head rules, the section rules,
// zone rules, tail rules (the commit is the caller's).
void gorm_populate(gorm_ipt *h, gorm_state *s, bool reload);
void gorm_default_chains(gorm_ipt *h, gorm_state *s, bool reload);
void gorm_zone_chains(gorm_ipt *h, gorm_zone *z, bool reload);
void gorm_head_rules(gorm_ipt *h, gorm_defaults &d);
void gorm_zone_rules(gorm_ipt *h, gorm_state *s, gorm_zone *z);
void gorm_tail_rules(gorm_ipt *h, gorm_defaults &d);

void gorm_clear_rules(gorm_ipt *h, gorm_state *run, bool reload);
void gorm_clear_zones(gorm_ipt *h, gorm_state *run, bool reload);
void gorm_purge(gorm_ipt *h);
