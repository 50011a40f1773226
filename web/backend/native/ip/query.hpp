// Lua side of the rtnetlink queries: filters from Lua tables, result
// tables from reply records.
#pragma once

#include "ip.hpp"
#include "rtnl.hpp"

#include <net/if.h>

namespace ip
{

// Interface names of one query's results, so that a dump of many routes
// over few interfaces does not ask the kernel for every name.
struct name_cache {
	int index[8];
	char name[8][IF_NAMESIZE];
	bool known[8];
	int next;
};
const char *interface_name(name_cache &c, int index);

void read_route_filter(lua_State *L, int idx, route_filter &f);
void read_neigh_filter(lua_State *L, int idx, route_filter &f);

void push_route(lua_State *L, const route_entry &e, name_cache &names);
void push_neigh(lua_State *L, const neigh_entry &e, name_cache &names);
void push_link(lua_State *L, const link_entry &e, name_cache &names);

// Clock ticks per second, for route expiry; read once.
long clock_ticks();

} // namespace ip
