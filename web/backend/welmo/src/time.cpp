// Wall-clock time and sleeping.
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include "welmo.hpp"

namespace welmo
{

static int l_gettimeofday(lua_State *L)
{
	struct timeval tv;
	if (gettimeofday(&tv, nullptr) != 0)
		return push_error(L, errno);
	lua_pushnumber(L, static_cast<lua_Number>(tv.tv_sec));
	lua_pushnumber(L, static_cast<lua_Number>(tv.tv_usec));
	return 2;
}

static int l_nanosleep(lua_State *L)
{
	struct timespec req, rem = {};
	req.tv_sec = static_cast<time_t>(opt_int(L, 1, 0, int_min, int_max));
	req.tv_nsec = static_cast<long>(opt_int(L, 2, 0, int_min, int_max));
	if (nanosleep(&req, &rem) == 0) {
		lua_pushboolean(L, 1);
		return 1;
	}
	if (errno != EINTR)
		return push_error(L, errno);
	lua_pushboolean(L, 0);
	lua_pushnumber(L, static_cast<lua_Number>(rem.tv_sec));
	lua_pushnumber(L, static_cast<lua_Number>(rem.tv_nsec));
	return 3;
}

static const luaL_Reg functions[] = {
        {"gettimeofday", l_gettimeofday}, {"nanosleep", l_nanosleep}, {nullptr, nullptr}};

void open_time(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
