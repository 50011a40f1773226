// Rules, redirects, NAT rules and forwardings of the model in one table.
#pragma once

#include "chains.h"

// Every rule, then every redirect, NAT rule and forwarding, in list order.
void gorm_section_rules(gorm_ipt *h, gorm_state *s);
void gorm_emit_rule(gorm_ipt *h, gorm_rule &r, unsigned index);
