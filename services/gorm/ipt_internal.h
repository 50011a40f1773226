// Shared by the pieces of the packet-filter access layer.
#pragma once

#include "ipt.h"

extern "C" {
#include <libiptc/libip6tc.h>
#include <libiptc/libiptc.h>
}
#include <xtables.h>

// Prints the start of a debug line: "iptables -t filter ".
void gorm_ipt_debug_prefix(gorm_ipt *h);
// Prints a rule built from `r` ("-A" or "-D" and the chain) as a command line.
void gorm_ipt_debug_rule(gorm_ipt_rule *r, const char *op, const char *chain, const void *entry);
const char *gorm_ipt_strerror(gorm_ipt *h);

inline bool gorm_v6(const gorm_ipt *h)
{
	return h->family == GORM_FAMILY_V6;
}
