// Lua module yuvo.ip: address objects and read-only rtnetlink queries.
#include "ip.hpp"

namespace ip
{
namespace
{

int construct(lua_State *L, uint16_t family)
{
	cidr c;
	switch (lua_type(L, 1)) {
	case LUA_TNUMBER:
		// A number carries no prefix; the argument is ignored.
		if (!from_number(lua_tonumber(L, 1), family ? family : family_mac, c))
			return 0;
		break;
	case LUA_TSTRING:
		if (!get_address(L, 1, family, c))
			return 0;
		if (!lua_isnoneornil(L, 2))
			c.bits = static_cast<int16_t>(check_prefix(L, 2, c));
		break;
	default:
		return 0;
	}
	push_cidr(L, c);
	return 1;
}

int l_new(lua_State *L)
{
	return construct(L, 0);
}

int l_ipv4(lua_State *L)
{
	return construct(L, family_ipv4);
}

int l_ipv6(lua_State *L)
{
	return construct(L, family_ipv6);
}

int l_mac(lua_State *L)
{
	return construct(L, family_mac);
}

int check_family(lua_State *L, uint16_t family)
{
	cidr c;
	bool ok = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TUSERDATA;
	if (!ok || !get_address(L, 1, family, c) || c.family != family)
		return 0;
	char buf[text_size];
	format(c, buf);
	lua_pushstring(L, buf);
	return 1;
}

int l_checkip4(lua_State *L)
{
	return check_family(L, family_ipv4);
}

int l_checkip6(lua_State *L)
{
	return check_family(L, family_ipv6);
}

int l_checkmac(lua_State *L)
{
	return check_family(L, family_mac);
}

const luaL_Reg functions[] = {
        {"new", l_new},           {"IPv4", l_ipv4},
        {"IPv6", l_ipv6},         {"MAC", l_mac},
        {"checkip4", l_checkip4}, {"checkip6", l_checkip6},
        {"checkmac", l_checkmac}, {"route", l_route},
        {"routes", l_routes},     {"neighbors", l_neighbors},
        {"link", l_link},         {nullptr, nullptr},
};

} // namespace
} // namespace ip

extern "C" __attribute__((visibility("default"))) int luaopen_yuvo_ip(lua_State *L)
{
	ip::register_cidr(L);
	luaL_register(L, "yuvo.ip", ip::functions);
	return 1;
}
