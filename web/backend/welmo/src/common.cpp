// Error convention, descriptor arguments, object constructors and option
// words shared by every function group.
#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "welmo.hpp"

namespace welmo
{

int push_error(lua_State *L, int err)
{
	if (err == EAGAIN || err == EWOULDBLOCK)
		lua_pushboolean(L, 0);
	else
		lua_pushnil(L);
	lua_pushinteger(L, err);
	lua_pushstring(L, strerror(err));
	return 3;
}

int push_status(lua_State *L, int rc)
{
	if (rc != 0)
		return push_error(L, errno);
	lua_pushboolean(L, 1);
	return 1;
}

static bool has_metatable(lua_State *L, int idx, const char *name)
{
	bool same = false;
	if (lua_getmetatable(L, idx)) {
		lua_getfield(L, LUA_REGISTRYINDEX, name);
		same = lua_rawequal(L, -1, -2);
		lua_pop(L, 2);
	}
	return same;
}

int to_fd(lua_State *L, int idx)
{
	if (lua_type(L, idx) != LUA_TUSERDATA)
		return -1;
	void *p = lua_touserdata(L, idx);
	if (has_metatable(L, idx, file_type))
		return static_cast<file_obj *>(p)->fd;
	if (has_metatable(L, idx, socket_type))
		return static_cast<socket_obj *>(p)->fd;
	if (has_metatable(L, idx, LUA_FILEHANDLE)) {
		FILE *f = *static_cast<FILE **>(p);
		return f ? fileno(f) : -1;
	}
	return -1;
}

int check_fd(lua_State *L, int idx)
{
	int fd = to_fd(L, idx);
	if (fd < 0)
		luaL_argerror(L, idx, "invalid file descriptor");
	return fd;
}

// An object of the given metatable whose descriptor is still open.
template <class T>
static T *check_object(lua_State *L, int idx, const char *type, const char *invalid)
{
	if (lua_type(L, idx) != LUA_TUSERDATA || !has_metatable(L, idx, type))
		luaL_argerror(L, idx, invalid);
	auto *o = static_cast<T *>(lua_touserdata(L, idx));
	if (o->fd < 0)
		luaL_argerror(L, idx, invalid);
	return o;
}

file_obj *check_file(lua_State *L, int idx)
{
	return check_object<file_obj>(L, idx, file_type, "invalid file object");
}

socket_obj *check_socket(lua_State *L, int idx)
{
	return check_object<socket_obj>(L, idx, socket_type, "invalid socket object");
}

// The object is made before its descriptor exists, so that a failed
// allocation (which raises) never leaks a descriptor.
file_obj *new_file(lua_State *L)
{
	auto *f = static_cast<file_obj *>(lua_newuserdata(L, sizeof(file_obj)));
	f->fd = -1;
	luaL_getmetatable(L, file_type);
	lua_setmetatable(L, -2);
	return f;
}

socket_obj *new_socket(lua_State *L)
{
	auto *s = static_cast<socket_obj *>(lua_newuserdata(L, sizeof(socket_obj)));
	*s = {-1, 0, 0, 0};
	luaL_getmetatable(L, socket_type);
	lua_setmetatable(L, -2);
	return s;
}

static char holder_key;

static int holder_gc(lua_State *L)
{
	auto *h = static_cast<holder *>(lua_touserdata(L, 1));
	if (h->ptr)
		h->release(h->ptr);
	h->ptr = nullptr;
	return 0;
}

holder *new_holder(lua_State *L, void (*release)(void *))
{
	auto *h = static_cast<holder *>(lua_newuserdata(L, sizeof(holder)));
	*h = {nullptr, release};
	lua_pushlightuserdata(L, &holder_key);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushcfunction(L, holder_gc);
		lua_setfield(L, -2, "__gc");
		lua_pushlightuserdata(L, &holder_key);
		lua_pushvalue(L, -2);
		lua_rawset(L, LUA_REGISTRYINDEX);
	}
	lua_setmetatable(L, -2);
	return h;
}

int check_word(lua_State *L, int idx, const word *words, const char *def, const char *supported)
{
	const char *s = def;
	if (!(def && lua_isnoneornil(L, idx))) {
		if (lua_type(L, idx) != LUA_TSTRING)
			return luaL_argerror(L, idx, supported);
		s = lua_tostring(L, idx);
	}
	for (const word *w = words; w->name; w++)
		if (strcmp(w->name, s) == 0)
			return w->value;
	return luaL_argerror(L, idx, supported);
}

int check_words(lua_State *L, int idx, const word *words, const char *supported)
{
	int value = 0;
	for (int top = lua_gettop(L); idx <= top; idx++)
		value |= check_word(L, idx, words, nullptr, supported);
	return value;
}

int opt_timeout_ms(lua_State *L, int idx, int def)
{
	lua_Number n = luaL_optnumber(L, idx, def);
	if (n < 0)
		return -1;
	if (!(n < INT_MAX))
		return n >= INT_MAX ? INT_MAX : 0;
	return static_cast<int>(n);
}

lua_Integer check_int(lua_State *L, int idx, lua_Integer min, lua_Integer max)
{
	lua_Number n = luaL_checknumber(L, idx);
	// Below max + 1, as the fraction goes; the bound is exact as a double
	// (2^63 for the widest max, which itself would round up to it).
	if (!(n >= static_cast<lua_Number>(min)) || !(n < static_cast<lua_Number>(max) + 1.0)) {
		char text[80];
		snprintf(text, sizeof text, "supported values: %lld to %lld",
		         static_cast<long long>(min), static_cast<long long>(max));
		return luaL_argerror(L, idx, text);
	}
	return static_cast<lua_Integer>(n);
}

lua_Integer opt_int(lua_State *L, int idx, lua_Integer def, lua_Integer min, lua_Integer max)
{
	return lua_isnoneornil(L, idx) ? def : check_int(L, idx, min, max);
}

// -1 stands for "unchanged" in chown.
static constexpr lua_Integer id_min = -1, id_max = UINT32_MAX;

uid_t check_uid(lua_State *L, int idx)
{
	if (lua_type(L, idx) == LUA_TNUMBER)
		return static_cast<uid_t>(check_int(L, idx, id_min, id_max));
	if (lua_type(L, idx) == LUA_TSTRING) {
		const struct passwd *pw = getpwnam(lua_tostring(L, idx));
		if (pw)
			return pw->pw_uid;
	}
	return luaL_argerror(L, idx, "supported values: <username>, <uid>");
}

gid_t check_gid(lua_State *L, int idx)
{
	if (lua_type(L, idx) == LUA_TNUMBER)
		return static_cast<gid_t>(check_int(L, idx, id_min, id_max));
	if (lua_type(L, idx) == LUA_TSTRING) {
		const struct group *gr = getgrnam(lua_tostring(L, idx));
		if (gr)
			return gr->gr_gid;
	}
	return luaL_argerror(L, idx, "supported values: <groupname>, <gid>");
}

void set_function(lua_State *L, const char *name, lua_CFunction fn)
{
	lua_pushcfunction(L, fn);
	lua_setfield(L, -2, name);
}

void set_functions(lua_State *L, const luaL_Reg *fns)
{
	for (; fns->name; fns++)
		set_function(L, fns->name, fns->func);
}

void set_number(lua_State *L, const char *name, lua_Number value)
{
	lua_pushnumber(L, value);
	lua_setfield(L, -2, name);
}

} // namespace welmo
