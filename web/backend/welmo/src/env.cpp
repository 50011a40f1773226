// The process environment.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "welmo.hpp"

extern char **environ;

namespace welmo
{

static int l_getenv(lua_State *L)
{
	if (!lua_isnoneornil(L, 1)) {
		const char *value = getenv(luaL_checkstring(L, 1));
		if (value)
			lua_pushstring(L, value);
		else
			lua_pushnil(L);
		return 1;
	}
	lua_newtable(L);
	for (char **e = environ; e && *e; e++) {
		const char *eq = strchr(*e, '=');
		if (!eq)
			return luaL_error(L, "invalid environment");
		lua_pushlstring(L, *e, static_cast<size_t>(eq - *e));
		lua_pushstring(L, eq + 1);
		lua_rawset(L, -3);
	}
	return 1;
}

static int l_setenv(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	if (lua_isnoneornil(L, 2))
		return push_status(L, unsetenv(name));
	const char *value = luaL_checkstring(L, 2);
	return push_status(L, setenv(name, value, 1));
}

static const luaL_Reg functions[] = {
        {"getenv", l_getenv}, {"setenv", l_setenv}, {"putenv", l_setenv}, {nullptr, nullptr}};

void open_env(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
