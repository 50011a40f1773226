// Access to the kernel's packet-filter tables through libiptc, libip6tc
// and libxtables: table handles under the packet-filter lock, chain
// operations, the rule builder, and the debug/print output.
#pragma once

#include "model.h"

#include <string>
#include <vector>

struct xtc_handle;
struct xtables_rule_match;
struct xtables_target;

enum gorm_table { GORM_TABLE_FILTER, GORM_TABLE_NAT, GORM_TABLE_MANGLE, GORM_TABLE_RAW };

struct gorm_ipt {
	int family; // 4 or 5
	int table;  // gorm_table
	xtc_handle *h;
	int lock_fd;
};

// Every change is also printed as a command line on standard output.
extern bool gorm_ipt_debug;
// Set when the kernel or the library refused a rule or a table commit.
extern bool gorm_ipt_failed;

const char *gorm_table_name(int table);
const char *gorm_family_name(int family); // "IPv4", "IPv6"

// Null when the table cannot be opened (the lock is then released).
gorm_ipt *gorm_ipt_open(int family, int table);
void gorm_ipt_close(gorm_ipt *h);
bool gorm_ipt_commit(gorm_ipt *h);

// Chain operations.
bool gorm_ipt_chain_exists(gorm_ipt *h, const char *chain);
void gorm_ipt_create(gorm_ipt *h, bool only_if_missing, const char *chain);
void gorm_ipt_flush(gorm_ipt *h, const char *chain);
void gorm_ipt_delete(gorm_ipt *h, bool keep_if_used, const char *chain);
void gorm_ipt_set_policy(gorm_ipt *h, const char *chain, int policy);
void gorm_ipt_remove_own_rules(gorm_ipt *h, const char *chain);
bool gorm_ipt_is_removable(gorm_ipt *h, const char *chain);
// Names of every chain of the table, in the library's order.
std::vector<std::string> gorm_ipt_chains(gorm_ipt *h);

// A rule under construction.
struct gorm_ipt_rule {
	gorm_ipt *h;
	// Entry head (struct ipt_entry or ip6t_entry), zeroed.
	alignas(8) unsigned char head[256];
	uint16_t proto = 0;
	std::vector<std::string> args{"gorm"};
	std::string bad_address; // an address of the other family, refused at append
	// Parse state.
	std::vector<char *> argv;
	xtables_rule_match *matches = nullptr;
	xtables_target *target = nullptr;
	void *target_data = nullptr; // struct xt_entry_target of the rule
};

gorm_ipt_rule *gorm_ipt_rule_new(gorm_ipt *h);
gorm_ipt_rule *gorm_ipt_rule_create(gorm_ipt *h, const gorm_proto *proto, const gorm_device *in,
                                    const gorm_device *out, const gorm_address *src,
                                    const gorm_address *dest);
void gorm_ipt_rule_arg(gorm_ipt_rule *r, bool negate, const char *word,
                       const char *value = nullptr);
void gorm_ipt_rule_target(gorm_ipt_rule *r, const char *name);
void gorm_ipt_rule_comment(gorm_ipt_rule *r, const char *text);
void gorm_ipt_rule_extra(gorm_ipt_rule *r, const std::string &text);
void gorm_ipt_rule_mac(gorm_ipt_rule *r, const gorm_mac &mac);
void gorm_ipt_rule_helper(gorm_ipt_rule *r, const gorm_helpermatch &helper);
void gorm_ipt_rule_mark(gorm_ipt_rule *r, const gorm_mark &mark);
void gorm_ipt_rule_time(gorm_ipt_rule *r, const gorm_time &time);
void gorm_ipt_rule_ipset(gorm_ipt_rule *r, const gorm_setmatch &set);
void gorm_ipt_rule_limit(gorm_ipt_rule *r, const gorm_limit &limit);
void gorm_ipt_rule_ports(gorm_ipt_rule *r, const gorm_port *src, const gorm_port *dest);
void gorm_ipt_rule_nat_target(gorm_ipt_rule *r, bool dnat, const gorm_address *addr,
                              const gorm_port *port);
// Appends (replace: an identical rule is deleted first); the rule is
// consumed. False when it was refused.
bool gorm_ipt_rule_append(gorm_ipt_rule *r, bool replace, const char *chain);
