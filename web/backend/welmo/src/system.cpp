// Error numbers and system-wide figures: uname, sysinfo, times.
#include <errno.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <sys/utsname.h>

#include "welmo.hpp"

namespace welmo
{

static int l_errno(lua_State *L)
{
	lua_pushinteger(L, errno);
	return 1;
}

static int l_strerror(lua_State *L)
{
	lua_pushstring(L, strerror(static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX))));
	return 1;
}

static void set_string(lua_State *L, const char *name, const char *value)
{
	lua_pushstring(L, value);
	lua_setfield(L, -2, name);
}

static int l_uname(lua_State *L)
{
	struct utsname u;
	if (uname(&u) != 0)
		return push_error(L, errno);
	lua_createtable(L, 0, 5);
	set_string(L, "sysname", u.sysname);
	set_string(L, "nodename", u.nodename);
	set_string(L, "release", u.release);
	set_string(L, "version", u.version);
	set_string(L, "machine", u.machine);
	return 1;
}

static int l_sysinfo(lua_State *L)
{
	struct sysinfo si;
	if (sysinfo(&si) != 0)
		return push_error(L, errno);
	lua_createtable(L, 0, 12);
	set_number(L, "uptime", static_cast<lua_Number>(si.uptime));
	lua_createtable(L, 3, 0);
	for (int i = 0; i < 3; i++) {
		lua_pushnumber(L, static_cast<lua_Number>(si.loads[i]) / 65536.0);
		lua_rawseti(L, -2, i + 1);
	}
	lua_setfield(L, -2, "loads");
	set_number(L, "totalram", static_cast<lua_Number>(si.totalram));
	set_number(L, "freeram", static_cast<lua_Number>(si.freeram));
	set_number(L, "sharedram", static_cast<lua_Number>(si.sharedram));
	set_number(L, "bufferram", static_cast<lua_Number>(si.bufferram));
	set_number(L, "totalswap", static_cast<lua_Number>(si.totalswap));
	set_number(L, "freeswap", static_cast<lua_Number>(si.freeswap));
	set_number(L, "totalhigh", static_cast<lua_Number>(si.totalhigh));
	set_number(L, "freehigh", static_cast<lua_Number>(si.freehigh));
	set_number(L, "procs", si.procs);
	set_number(L, "mem_unit", si.mem_unit);
	return 1;
}

static int l_times(lua_State *L)
{
	struct tms t;
	if (times(&t) == static_cast<clock_t>(-1))
		return push_error(L, errno);
	lua_createtable(L, 0, 4);
	set_number(L, "utime", static_cast<lua_Number>(t.tms_utime));
	set_number(L, "stime", static_cast<lua_Number>(t.tms_stime));
	set_number(L, "cutime", static_cast<lua_Number>(t.tms_cutime));
	set_number(L, "cstime", static_cast<lua_Number>(t.tms_cstime));
	return 1;
}

static const luaL_Reg functions[] = {{"errno", l_errno}, {"strerror", l_strerror},
                                     {"uname", l_uname}, {"sysinfo", l_sysinfo},
                                     {"times", l_times}, {nullptr, nullptr}};

void open_system(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
