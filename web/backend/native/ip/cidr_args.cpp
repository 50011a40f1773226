// Conversion of Lua arguments into address objects and prefixes.
#include "ip.hpp"

namespace ip
{
namespace
{

// The registry keeps the metatable under this address too: a light
// userdata key is found without hashing the type name, which counts when
// a route dump makes tens of thousands of addresses.
const char metatable_key = 0;

void push_metatable(lua_State *L)
{
	lua_pushlightuserdata(L, const_cast<char *>(&metatable_key));
	lua_rawget(L, LUA_REGISTRYINDEX);
}

} // namespace

void keep_cidr_metatable(lua_State *L)
{
	lua_pushlightuserdata(L, const_cast<char *>(&metatable_key));
	lua_pushvalue(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
}

cidr *push_cidr(lua_State *L, const cidr &c)
{
	auto p = static_cast<cidr *>(lua_newuserdata(L, sizeof(cidr)));
	*p = c;
	push_metatable(L);
	lua_setmetatable(L, -2);
	return p;
}

cidr *to_cidr(lua_State *L, int idx)
{
	void *p = lua_touserdata(L, idx);
	if (!p || !lua_getmetatable(L, idx))
		return nullptr;
	push_metatable(L);
	bool ours = lua_rawequal(L, -1, -2);
	lua_pop(L, 2);
	return ours ? static_cast<cidr *>(p) : nullptr;
}

bool get_address(lua_State *L, int idx, uint16_t family, cidr &out)
{
	switch (lua_type(L, idx)) {
	case LUA_TSTRING: {
		size_t len;
		const char *s = lua_tolstring(L, idx, &len);
		return parse_text(s, len, family, out);
	}
	case LUA_TNUMBER:
		return from_number(lua_tonumber(L, idx), family ? family : family_mac, out);
	case LUA_TUSERDATA:
		if (cidr *c = to_cidr(L, idx)) {
			out = *c;
			return true;
		}
		return false;
	default:
		return false;
	}
}

cidr check_operand(lua_State *L, int idx, uint16_t family)
{
	if (lua_type(L, idx) == LUA_TUSERDATA)
		return *static_cast<cidr *>(luaL_checkudata(L, idx, cidr_type));
	cidr c;
	if (!get_address(L, idx, family, c))
		luaL_error(L, "Invalid operand");
	return c;
}

int check_prefix(lua_State *L, int idx, const cidr &c)
{
	switch (lua_type(L, idx)) {
	case LUA_TNONE:
	case LUA_TNIL:
		return c.bits;
	case LUA_TNUMBER: {
		lua_Number n = lua_tonumber(L, idx);
		// Checked as a number so that NaN or huge values are refused
		// rather than converted.
		if (!(n >= 0 && n <= family_max(c.family)))
			luaL_error(L, "Invalid prefix size");
		return static_cast<int>(n);
	}
	case LUA_TSTRING: {
		int bits;
		if (!parse_netmask(lua_tostring(L, idx), c.family, bits))
			luaL_error(L, "Invalid netmask format");
		return bits;
	}
	default:
		return luaL_error(L, "Invalid data type");
	}
}

} // namespace ip
