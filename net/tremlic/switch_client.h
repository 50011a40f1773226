// Requests to the switch family over one generic netlink socket.
#pragma once

#include "switch_msg.h"

#include <vector>

struct nl_sock;

enum switch_scope {
	SCOPE_GLOBAL,
	SCOPE_VLAN,
	SCOPE_PORT,
};

struct switch_conn {
	nl_sock *sock = nullptr;
	int family = -1;
};

// 0, or a negative errno (-ENOENT when the kernel has no switch family).
int switch_connect(switch_conn *c);
void switch_disconnect(switch_conn *c);

int switch_list(switch_conn *c, std::vector<switch_info> *out);
int switch_list_attrs(switch_conn *c, uint32_t sw, switch_scope scope,
                      std::vector<switch_attr_desc> *out);
int switch_get(switch_conn *c, uint32_t sw, switch_scope scope, uint32_t index,
               const switch_attr_desc &attr, switch_value *out);
int switch_set(switch_conn *c, uint32_t sw, switch_scope scope, uint32_t index,
               const switch_attr_desc &attr, const switch_value &value);
