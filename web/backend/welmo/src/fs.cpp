// welmo.fs: file-system queries and changes by path.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "welmo.hpp"

namespace welmo
{

static int do_stat(lua_State *L, int (*fn)(const char *, struct stat *))
{
	const char *path = luaL_checkstring(L, 1);
	struct stat st;
	if (fn(path, &st) != 0)
		return push_error(L, errno);
	push_stat(L, st, lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr);
	return 1;
}

static int fs_stat(lua_State *L)
{
	return do_stat(L, stat);
}
static int fs_lstat(lua_State *L)
{
	return do_stat(L, lstat);
}

static int fs_statvfs(lua_State *L)
{
	const char *path = luaL_optstring(L, 1, ".");
	struct statvfs sv;
	if (statvfs(path, &sv) != 0)
		return push_error(L, errno);
	lua_createtable(L, 0, 11);
	const struct {
		const char *name;
		lua_Number value;
	} fields[] = {{"bsize", static_cast<lua_Number>(sv.f_bsize)},
	              {"frsize", static_cast<lua_Number>(sv.f_frsize)},
	              {"blocks", static_cast<lua_Number>(sv.f_blocks)},
	              {"bfree", static_cast<lua_Number>(sv.f_bfree)},
	              {"bavail", static_cast<lua_Number>(sv.f_bavail)},
	              {"files", static_cast<lua_Number>(sv.f_files)},
	              {"ffree", static_cast<lua_Number>(sv.f_ffree)},
	              {"favail", static_cast<lua_Number>(sv.f_favail)},
	              {"fsid", static_cast<lua_Number>(sv.f_fsid)},
	              {"flag", static_cast<lua_Number>(sv.f_flag)},
	              {"namemax", static_cast<lua_Number>(sv.f_namemax)}};
	for (const auto &f : fields) {
		lua_pushnumber(L, f.value);
		lua_setfield(L, -2, f.name);
	}
	return 1;
}

static int fs_access(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	const char *letters = luaL_optstring(L, 2, "f");
	int mode = 0;
	for (const char *c = letters; *c; c++) {
		switch (*c) {
		case 'f':
			break;
		case 'r':
			mode |= R_OK;
			break;
		case 'w':
			mode |= W_OK;
			break;
		case 'x':
			mode |= X_OK;
			break;
		default:
			return luaL_argerror(L, 2, "supported values: [frwx]");
		}
	}
	return push_status(L, access(path, mode == 0 ? F_OK : mode));
}

// basename and dirname change their argument, so they work on a copy that
// the interpreter owns.
static int path_part(lua_State *L, char *(*fn)(char *))
{
	size_t len;
	const char *path = luaL_checklstring(L, 1, &len);
	char *copy = static_cast<char *>(lua_newuserdata(L, len + 1));
	memcpy(copy, path, len + 1);
	lua_pushstring(L, fn(copy));
	return 1;
}

static int fs_basename(lua_State *L)
{
	return path_part(L, basename);
}
static int fs_dirname(lua_State *L)
{
	return path_part(L, dirname);
}

static int fs_realpath(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	char resolved[PATH_MAX];
	if (!realpath(path, resolved))
		return push_error(L, errno);
	lua_pushstring(L, resolved);
	return 1;
}

static int fs_mkdir(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	return push_status(L, mkdir(path, opt_perm(L, 2, 0777)));
}

static int fs_mkfifo(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	return push_status(L, mkfifo(path, check_perm(L, 2)));
}

static int fs_chmod(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	return push_status(L, chmod(path, check_perm(L, 2)));
}

static int fs_rmdir(lua_State *L)
{
	return push_status(L, rmdir(luaL_checkstring(L, 1)));
}
static int fs_unlink(lua_State *L)
{
	return push_status(L, unlink(luaL_checkstring(L, 1)));
}
static int fs_remove(lua_State *L)
{
	return push_status(L, remove(luaL_checkstring(L, 1)));
}

static int two_paths(lua_State *L, int (*fn)(const char *, const char *))
{
	const char *a = luaL_checkstring(L, 1);
	const char *b = luaL_checkstring(L, 2);
	return push_status(L, fn(a, b));
}

static int fs_rename(lua_State *L)
{
	return two_paths(L, rename);
}
static int fs_link(lua_State *L)
{
	return two_paths(L, link);
}
static int fs_symlink(lua_State *L)
{
	return two_paths(L, symlink);
}

static int fs_readlink(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	char target[PATH_MAX];
	ssize_t n = readlink(path, target, sizeof target);
	if (n < 0)
		return push_error(L, errno);
	if (static_cast<size_t>(n) == sizeof target)
		return push_error(L, ENAMETOOLONG);
	lua_pushlstring(L, target, static_cast<size_t>(n));
	return 1;
}

static int do_chown(lua_State *L, int (*fn)(const char *, uid_t, gid_t))
{
	const char *path = luaL_checkstring(L, 1);
	uid_t uid = lua_isnoneornil(L, 2) ? static_cast<uid_t>(-1) : check_uid(L, 2);
	gid_t gid = lua_isnoneornil(L, 3) ? static_cast<gid_t>(-1) : check_gid(L, 3);
	return push_status(L, fn(path, uid, gid));
}

static int fs_chown(lua_State *L)
{
	return do_chown(L, chown);
}
static int fs_lchown(lua_State *L)
{
	return do_chown(L, lchown);
}

static struct timespec to_timespec(lua_Number t)
{
	lua_Number whole = floor(t);
	struct timespec ts;
	ts.tv_sec = static_cast<time_t>(whole);
	ts.tv_nsec = static_cast<long>((t - whole) * 1e9);
	return ts;
}

static int fs_utimes(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	if (lua_isnoneornil(L, 2) && lua_isnoneornil(L, 3))
		return push_status(L, utimensat(AT_FDCWD, path, nullptr, 0));
	lua_Number atime = luaL_checknumber(L, 2);
	lua_Number mtime = luaL_optnumber(L, 3, atime);
	// Outside this range the conversion to time_t would be undefined.
	if (!(fabs(atime) < 1e17) || !(fabs(mtime) < 1e17))
		return push_error(L, EINVAL);
	struct timespec ts[2] = {to_timespec(atime), to_timespec(mtime)};
	return push_status(L, utimensat(AT_FDCWD, path, ts, 0));
}

static const luaL_Reg functions[] = {
        {"stat", fs_stat},         {"lstat", fs_lstat},       {"statvfs", fs_statvfs},
        {"access", fs_access},     {"basename", fs_basename}, {"dirname", fs_dirname},
        {"realpath", fs_realpath}, {"mkdir", fs_mkdir},       {"mkfifo", fs_mkfifo},
        {"chmod", fs_chmod},       {"rmdir", fs_rmdir},       {"unlink", fs_unlink},
        {"remove", fs_remove},     {"rename", fs_rename},     {"link", fs_link},
        {"symlink", fs_symlink},   {"readlink", fs_readlink}, {"chown", fs_chown},
        {"lchown", fs_lchown},     {"utimes", fs_utimes},     {nullptr, nullptr}};

void open_fs(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
