// poll over descriptor objects and its event flags.
#include <errno.h>
#include <poll.h>

#include "welmo.hpp"

namespace welmo
{

static int l_poll(lua_State *L)
{
	int timeout = opt_timeout_ms(L, 2, 0);
	size_t count = lua_istable(L, 1) ? lua_objlen(L, 1) : 0;
	if (!lua_isnoneornil(L, 1) && !lua_istable(L, 1))
		return luaL_argerror(L, 1, "invalid datastructure");
	if (count == 0) {
		if (poll(nullptr, 0, timeout) < 0)
			return push_error(L, errno);
		lua_pushinteger(L, 0);
		return 1;
	}
	// Interpreter-owned, so a malformed entry raising leaks nothing.
	auto *fds = static_cast<struct pollfd *>(lua_newuserdata(L, count * sizeof(struct pollfd)));
	for (size_t i = 0; i < count; i++) {
		lua_rawgeti(L, 1, static_cast<int>(i + 1));
		if (!lua_istable(L, -1))
			return luaL_argerror(L, 1, "invalid datastructure");
		lua_getfield(L, -1, "fd");
		int fd = to_fd(L, -1);
		if (fd < 0)
			return luaL_argerror(L, 1, "invalid fd in datastructure");
		lua_getfield(L, -2, "events");
		lua_Number events = lua_tonumber(L, -1);
		if (lua_type(L, -1) != LUA_TNUMBER || !(events >= 0 && events <= 0xffff))
			return luaL_argerror(L, 1, "invalid datastructure");
		fds[i].fd = fd;
		fds[i].events = static_cast<short>(static_cast<int>(events));
		fds[i].revents = 0;
		lua_pop(L, 3);
	}
	int ready = poll(fds, static_cast<nfds_t>(count), timeout);
	if (ready < 0)
		return push_error(L, errno);
	if (ready == 0) {
		lua_pushboolean(L, 0);
		return 1;
	}
	for (size_t i = 0; i < count; i++) {
		lua_rawgeti(L, 1, static_cast<int>(i + 1));
		lua_pushinteger(L, fds[i].revents);
		lua_setfield(L, -2, "revents");
		lua_pop(L, 1);
	}
	lua_pushinteger(L, ready);
	lua_pushvalue(L, 1);
	return 2;
}

static const word poll_words[] = {{"in", POLLIN},
                                  {"pri", POLLPRI},
                                  {"out", POLLOUT},
                                  {"err", POLLERR},
                                  {"hup", POLLHUP},
                                  {"nval", POLLNVAL},
                                  {}};

static int l_poll_flags(lua_State *L)
{
	if (lua_type(L, 1) == LUA_TNUMBER) {
		int flags = static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX));
		lua_newtable(L);
		for (const word *w = poll_words; w->name; w++) {
			if (flags & w->value) {
				lua_pushboolean(L, 1);
				lua_setfield(L, -2, w->name);
			}
		}
		return 1;
	}
	lua_pushinteger(
	        L, check_words(L, 1, poll_words, "supported values: in, pri, out, err, hup, nval"));
	return 1;
}

static const luaL_Reg functions[] = {
        {"poll", l_poll}, {"poll_flags", l_poll_flags}, {nullptr, nullptr}};

void open_poll(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
