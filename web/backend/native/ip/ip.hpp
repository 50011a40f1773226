// Lua side of yuvo.ip: address object helpers shared by the methods, the
// constructors and the queries.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "cidr.hpp"

namespace ip
{

inline constexpr const char cidr_type[] = "yuvo.ip.cidr";

cidr *push_cidr(lua_State *L, const cidr &c);
// The address object at idx, or null (no raise) when idx holds none.
cidr *to_cidr(lua_State *L, int idx);
// Text, number or address object as an address without raising; family
// restricts text and places numbers (0: any text, numbers as MAC).
bool get_address(lua_State *L, int idx, uint16_t family, cidr &out);
// An operand of a method: an address object (another userdata raises the
// argument error), else converted, else the error "Invalid operand".
cidr check_operand(lua_State *L, int idx, uint16_t family);
// A prefix argument for c: its own when absent, a number within the full
// length, or a netmask text; raises on anything else.
int check_prefix(lua_State *L, int idx, const cidr &c);

// Creates the metatable of address objects.
void register_cidr(lua_State *L);
// Keeps the metatable at the top of the stack for push_cidr and to_cidr.
void keep_cidr_metatable(lua_State *L);

int l_route(lua_State *L);
int l_routes(lua_State *L);
int l_neighbors(lua_State *L);
int l_link(lua_State *L);

} // namespace ip
