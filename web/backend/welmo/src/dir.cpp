// Directory and glob iterators of welmo.fs.
#include <dirent.h>
#include <errno.h>
#include <glob.h>
#include <string.h>

#include "welmo.hpp"

namespace welmo
{

struct dir_state {
	DIR *dir;
};

struct glob_state {
	glob_t result;
	size_t pos;
	bool filled;
};

static int dir_gc(lua_State *L)
{
	auto *d = static_cast<dir_state *>(luaL_checkudata(L, 1, dir_type));
	if (d->dir)
		closedir(d->dir);
	d->dir = nullptr;
	return 0;
}

static int dir_next(lua_State *L)
{
	auto *d = static_cast<dir_state *>(luaL_checkudata(L, lua_upvalueindex(1), dir_type));
	if (!d->dir)
		return 0;
	for (;;) {
		errno = 0;
		const struct dirent *e = readdir(d->dir);
		if (!e) {
			int err = errno;
			closedir(d->dir);
			d->dir = nullptr;
			return err ? push_error(L, err) : 0;
		}
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
			lua_pushstring(L, e->d_name);
			return 1;
		}
	}
}

static int fs_dir(lua_State *L)
{
	const char *path = luaL_optstring(L, 1, ".");
	auto *d = static_cast<dir_state *>(lua_newuserdata(L, sizeof(dir_state)));
	d->dir = nullptr;
	luaL_getmetatable(L, dir_type);
	lua_setmetatable(L, -2);
	d->dir = opendir(path);
	if (!d->dir)
		return push_error(L, errno);
	lua_pushcclosure(L, dir_next, 1);
	return 1;
}

static int glob_gc(lua_State *L)
{
	auto *g = static_cast<glob_state *>(luaL_checkudata(L, 1, glob_type));
	if (g->filled)
		globfree(&g->result);
	g->filled = false;
	return 0;
}

static int glob_next(lua_State *L)
{
	auto *g = static_cast<glob_state *>(luaL_checkudata(L, lua_upvalueindex(1), glob_type));
	if (!g->filled || g->pos >= g->result.gl_pathc)
		return 0;
	lua_pushstring(L, g->result.gl_pathv[g->pos++]);
	return 1;
}

static int fs_glob(lua_State *L)
{
	const char *pattern = luaL_optstring(L, 1, "*");
	auto *g = static_cast<glob_state *>(lua_newuserdata(L, sizeof(glob_state)));
	memset(g, 0, sizeof *g);
	luaL_getmetatable(L, glob_type);
	lua_setmetatable(L, -2);
	int rc = glob(pattern, 0, nullptr, &g->result);
	if (rc == GLOB_NOSPACE) {
		globfree(&g->result);
		return luaL_error(L, "out of memory");
	}
	// No match and unreadable directories both leave an empty iteration.
	g->filled = true;
	size_t count = rc == 0 ? g->result.gl_pathc : 0;
	if (rc != 0)
		g->pos = g->result.gl_pathc;
	lua_pushcclosure(L, glob_next, 1);
	lua_pushnumber(L, static_cast<lua_Number>(count));
	return 2;
}

static void new_type(lua_State *L, const char *name, lua_CFunction gc)
{
	luaL_newmetatable(L, name);
	lua_pushcfunction(L, gc);
	lua_setfield(L, -2, "__gc");
	lua_pop(L, 1);
}

void open_dir(lua_State *L)
{
	new_type(L, dir_type, dir_gc);
	new_type(L, glob_type, glob_gc);
	set_function(L, "dir", fs_dir);
	set_function(L, "glob", fs_glob);
}

} // namespace welmo
