// The system log.
#include <syslog.h>

#include "welmo.hpp"

namespace welmo
{

static const word option_words[] = {{"cons", LOG_CONS},
                                    {"nowait", LOG_NOWAIT},
                                    {"pid", LOG_PID},
                                    {"perror", LOG_PERROR},
                                    {"ndelay", LOG_NDELAY},
                                    {"odelay", LOG_ODELAY},
                                    {}};

static const word priority_words[] = {
        {"emerg", LOG_EMERG}, {"alert", LOG_ALERT},     {"crit", LOG_CRIT},
        {"err", LOG_ERR},     {"warning", LOG_WARNING}, {"notice", LOG_NOTICE},
        {"info", LOG_INFO},   {"debug", LOG_DEBUG},     {}};

static const char priority_supported[] =
        "supported values: emerg, alert, crit, err, warning, notice, info, debug";

// openlog keeps the identity pointer, so the string stays referenced from
// the registry until the next openlog.
static char ident_key;

static int l_openlog(lua_State *L)
{
	const char *ident = luaL_optstring(L, 1, "welmo");
	int options = check_words(L, 2, option_words,
	                          "supported values: cons, nowait, pid, perror, ndelay, odelay");
	lua_pushlightuserdata(L, &ident_key);
	lua_pushstring(L, ident);
	const char *kept = lua_tostring(L, -1);
	lua_rawset(L, LUA_REGISTRYINDEX);
	openlog(kept, options, LOG_USER);
	lua_pushboolean(L, 1);
	return 1;
}

static int l_syslog(lua_State *L)
{
	int priority = check_word(L, 1, priority_words, nullptr, priority_supported);
	const char *message = luaL_checkstring(L, 2);
	syslog(priority, "%s", message);
	lua_pushboolean(L, 1);
	return 1;
}

static int l_setlogmask(lua_State *L)
{
	int priority = check_word(L, 1, priority_words, nullptr, priority_supported);
	setlogmask(LOG_UPTO(priority));
	lua_pushboolean(L, 1);
	return 1;
}

static int l_closelog(lua_State *L)
{
	closelog();
	lua_pushboolean(L, 1);
	return 1;
}

static const luaL_Reg functions[] = {{"openlog", l_openlog},
                                     {"syslog", l_syslog},
                                     {"setlogmask", l_setlogmask},
                                     {"closelog", l_closelog},
                                     {nullptr, nullptr}};

void open_syslog(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
