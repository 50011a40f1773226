// The protocol database.
#include <netdb.h>

#include "welmo.hpp"

namespace welmo
{

static void push_proto(lua_State *L, const struct protoent *p)
{
	lua_createtable(L, 0, 3);
	lua_pushstring(L, p->p_name);
	lua_setfield(L, -2, "name");
	lua_pushinteger(L, p->p_proto);
	lua_setfield(L, -2, "proto");
	lua_newtable(L);
	for (int i = 0; p->p_aliases && p->p_aliases[i]; i++) {
		lua_pushstring(L, p->p_aliases[i]);
		lua_rawseti(L, -2, i + 1);
	}
	lua_setfield(L, -2, "aliases");
}

static int push_or_nil(lua_State *L, const struct protoent *p)
{
	if (p)
		push_proto(L, p);
	else
		lua_pushnil(L);
	return 1;
}

static int l_getprotobyname(lua_State *L)
{
	return push_or_nil(L, getprotobyname(luaL_checkstring(L, 1)));
}

static int l_getprotobynumber(lua_State *L)
{
	return push_or_nil(L,
	                   getprotobynumber(static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX))));
}

static int l_getproto(lua_State *L)
{
	switch (lua_type(L, 1)) {
	case LUA_TNONE:
	case LUA_TNIL: {
		lua_newtable(L);
		int i = 0;
		setprotoent(0);
		while (const struct protoent *p = getprotoent()) {
			push_proto(L, p);
			lua_rawseti(L, -2, ++i);
		}
		endprotoent();
		return 1;
	}
	case LUA_TNUMBER:
		return push_or_nil(
		        L, getprotobynumber(static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX))));
	case LUA_TSTRING:
		return push_or_nil(L, getprotobyname(lua_tostring(L, 1)));
	default:
		return luaL_argerror(L, 1, "supported values: <protoname>, <protonumber>");
	}
}

static const luaL_Reg functions[] = {{"getprotobyname", l_getprotobyname},
                                     {"getprotobynumber", l_getprotobynumber},
                                     {"getproto", l_getproto},
                                     {nullptr, nullptr}};

void open_proto(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
