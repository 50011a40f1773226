// Route and neighbour filters from the caller's table.
#include "query.hpp"

#include <netinet/ether.h>

#include <cstring>

namespace ip
{
namespace
{

int family_field(lua_State *L, int idx)
{
	lua_getfield(L, idx, "family");
	lua_Number n = lua_tonumber(L, -1);
	lua_pop(L, 1);
	return n == 4 ? family_ipv4 : n == 6 ? family_ipv6 : 0;
}

// A number field; a value no kernel field can hold (negative, NaN, huge)
// is kept as -1 so that it matches nothing instead of being converted.
long long number_field(lua_State *L, int idx, const char *name)
{
	lua_getfield(L, idx, name);
	long long v = 0;
	if (lua_isnumber(L, -1)) {
		lua_Number n = lua_tonumber(L, -1);
		v = n >= 0 && n <= 4294967295.0 ? static_cast<long long>(n) : -1;
	}
	lua_pop(L, 1);
	return v;
}

// An interface name as its index. A name no interface has is kept as -1,
// which no entry carries: asking for the routes of a missing interface
// must give none, not those of every interface.
int interface_field(lua_State *L, int idx, const char *name)
{
	lua_getfield(L, idx, name);
	int index = 0;
	if (lua_type(L, -1) == LUA_TSTRING) {
		index = static_cast<int>(if_nametoindex(lua_tostring(L, -1)));
		if (!index)
			index = -1;
	}
	lua_pop(L, 1);
	return index;
}

// Address text; text that does not parse leaves the filter unset.
bool address_field(lua_State *L, int idx, const char *name, cidr &out)
{
	lua_getfield(L, idx, name);
	bool set = false;
	if (lua_type(L, -1) == LUA_TSTRING) {
		size_t len;
		const char *s = lua_tolstring(L, -1, &len);
		cidr c;
		if (parse_text(s, len, 0, c)) {
			out = c;
			set = true;
		}
	}
	lua_pop(L, 1);
	return set;
}

} // namespace

void read_route_filter(lua_State *L, int idx, route_filter &f)
{
	f.family = family_field(L, idx);
	f.iif = interface_field(L, idx, "iif");
	f.oif = interface_field(L, idx, "oif");
	f.type = number_field(L, idx, "type");
	f.scope = number_field(L, idx, "scope");
	f.proto = number_field(L, idx, "proto");
	f.table = number_field(L, idx, "table");
	address_field(L, idx, "gw", f.gw);
	address_field(L, idx, "from", f.from);
	address_field(L, idx, "src", f.src);
	address_field(L, idx, "dest", f.dest);
	if (address_field(L, idx, "from_exact", f.from))
		f.from_exact = 1;
	if (address_field(L, idx, "dest_exact", f.dest))
		f.dest_exact = 1;
}

void read_neigh_filter(lua_State *L, int idx, route_filter &f)
{
	f.family = family_field(L, idx);
	f.oif = interface_field(L, idx, "dev");
	address_field(L, idx, "dest", f.dest);
	lua_getfield(L, idx, "mac");
	if (lua_type(L, -1) == LUA_TSTRING) {
		ether_addr ea;
		if (ether_aton_r(lua_tostring(L, -1), &ea))
			memcpy(f.mac, ea.ether_addr_octet, 6);
	}
	lua_pop(L, 1);
}

} // namespace ip
