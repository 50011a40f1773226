// Users, groups, shadow entries and crypt.
#include <crypt.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <string.h>

#include "welmo.hpp"

namespace welmo
{

static void set_string(lua_State *L, const char *name, const char *value)
{
	lua_pushstring(L, value ? value : "");
	lua_setfield(L, -2, name);
}

static void push_passwd(lua_State *L, const struct passwd *pw)
{
	lua_createtable(L, 0, 7);
	set_string(L, "name", pw->pw_name);
	set_string(L, "passwd", pw->pw_passwd);
	set_number(L, "uid", pw->pw_uid);
	set_number(L, "gid", pw->pw_gid);
	set_string(L, "dir", pw->pw_dir);
	set_string(L, "gecos", pw->pw_gecos);
	set_string(L, "shell", pw->pw_shell);
}

static void push_group(lua_State *L, const struct group *gr)
{
	lua_createtable(L, 0, 4);
	set_string(L, "name", gr->gr_name);
	set_string(L, "passwd", gr->gr_passwd);
	set_number(L, "gid", gr->gr_gid);
	lua_newtable(L);
	for (int i = 0; gr->gr_mem && gr->gr_mem[i]; i++) {
		lua_pushstring(L, gr->gr_mem[i]);
		lua_rawseti(L, -2, i + 1);
	}
	lua_setfield(L, -2, "mem");
}

static void push_spwd(lua_State *L, const struct spwd *sp)
{
	lua_createtable(L, 0, 9);
	set_string(L, "namp", sp->sp_namp);
	set_string(L, "pwdp", sp->sp_pwdp);
	set_number(L, "lstchg", static_cast<lua_Number>(sp->sp_lstchg));
	set_number(L, "min", static_cast<lua_Number>(sp->sp_min));
	set_number(L, "max", static_cast<lua_Number>(sp->sp_max));
	set_number(L, "warn", static_cast<lua_Number>(sp->sp_warn));
	set_number(L, "inact", static_cast<lua_Number>(sp->sp_inact));
	set_number(L, "expire", static_cast<lua_Number>(sp->sp_expire));
	// An empty flag field is stored as ~0 in an unsigned field; read it as
	// -1 like the other empty fields.
	set_number(L, "flag", static_cast<lua_Number>(static_cast<long>(sp->sp_flag)));
}

// Entries live in the C library's static storage and are copied into Lua
// at once; a memory error inside a listing only leaves the database open,
// which the next set*ent rewinds.
static int l_getpw(lua_State *L)
{
	if (lua_isnoneornil(L, 1)) {
		lua_newtable(L);
		int i = 0;
		setpwent();
		while (const struct passwd *pw = getpwent()) {
			push_passwd(L, pw);
			lua_rawseti(L, -2, ++i);
		}
		endpwent();
		return 1;
	}
	const struct passwd *pw = lua_type(L, 1) == LUA_TNUMBER ? getpwuid(check_uid(L, 1))
	                                                        : getpwnam(luaL_checkstring(L, 1));
	if (!pw) {
		lua_pushnil(L);
		return 1;
	}
	push_passwd(L, pw);
	return 1;
}

static int l_getgr(lua_State *L)
{
	if (lua_isnoneornil(L, 1)) {
		lua_newtable(L);
		int i = 0;
		setgrent();
		while (const struct group *gr = getgrent()) {
			push_group(L, gr);
			lua_rawseti(L, -2, ++i);
		}
		endgrent();
		return 1;
	}
	const struct group *gr = lua_type(L, 1) == LUA_TNUMBER ? getgrgid(check_gid(L, 1))
	                                                       : getgrnam(luaL_checkstring(L, 1));
	if (!gr) {
		lua_pushnil(L);
		return 1;
	}
	push_group(L, gr);
	return 1;
}

static int l_getsp(lua_State *L)
{
	if (lua_isnoneornil(L, 1)) {
		lua_newtable(L);
		int i = 0;
		setspent();
		while (const struct spwd *sp = getspent()) {
			push_spwd(L, sp);
			lua_rawseti(L, -2, ++i);
		}
		endspent();
		return 1;
	}
	const struct spwd *sp = getspnam(luaL_checkstring(L, 1));
	if (!sp) {
		lua_pushnil(L);
		return 1;
	}
	push_spwd(L, sp);
	return 1;
}

static int l_crypt(lua_State *L)
{
	const char *key = luaL_checkstring(L, 1);
	const char *salt = luaL_checkstring(L, 2);
	// crypt_rn is the C library's crypt with the work area passed in: no
	// static buffer, and no failure token to tell from a hash (it gives
	// NULL). It is also not intercepted by the sanitizer runtime, whose
	// crypt wrapper cannot reach a library loaded after it.
	auto *data =
	        static_cast<struct crypt_data *>(lua_newuserdata(L, sizeof(struct crypt_data)));
	memset(data, 0, sizeof *data);
	const char *hash = crypt_rn(key, salt, data, static_cast<int>(sizeof *data));
	if (!hash || hash[0] == '*') {
		lua_pushnil(L);
		return 1;
	}
	lua_pushstring(L, hash);
	return 1;
}

static const luaL_Reg functions[] = {{"getpw", l_getpw},
                                     {"getgr", l_getgr},
                                     {"getsp", l_getsp},
                                     {"crypt", l_crypt},
                                     {nullptr, nullptr}};

void open_user(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
