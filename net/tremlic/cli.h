// The commands of tremlic, each on an open connection.
#pragma once

#include "switch_client.h"

int cmd_load(switch_conn *c, const switch_info &info, const char *config);
// The attribute called `name` of one scope, or nullptr.
const switch_attr_desc *find_attr(const std::vector<switch_attr_desc> &list, const char *name);
