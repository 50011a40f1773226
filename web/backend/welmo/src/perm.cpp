// Permission arguments and their two printed forms.
#include <stdio.h>
#include <string.h>

#include "welmo.hpp"

namespace welmo
{

static const char perm_supported[] =
        "supported values: [0-7]?[0-7][0-7][0-7], [-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT]";

// Up to four digits 0-7 read as octal; false for anything else.
static bool parse_octal(const char *s, size_t len, mode_t *out)
{
	if (len == 0 || len > 4)
		return false;
	mode_t m = 0;
	for (size_t i = 0; i < len; i++) {
		if (s[i] < '0' || s[i] > '7')
			return false;
		m = m * 8 + static_cast<mode_t>(s[i] - '0');
	}
	*out = m;
	return true;
}

// One rwx triple of the ls form; special is the set-id or sticky bit that
// the lower-case letter adds to execute and the upper-case one alone.
static bool parse_triple(const char *s, char lower, char upper, mode_t r, mode_t w, mode_t x,
                         mode_t special, mode_t *m)
{
	if (s[0] == 'r')
		*m |= r;
	else if (s[0] != '-')
		return false;
	if (s[1] == 'w')
		*m |= w;
	else if (s[1] != '-')
		return false;
	if (s[2] == 'x')
		*m |= x;
	else if (s[2] == lower)
		*m |= x | special;
	else if (s[2] == upper)
		*m |= special;
	else if (s[2] != '-')
		return false;
	return true;
}

static bool parse_ls(const char *s, mode_t *out)
{
	mode_t m = 0;
	if (!parse_triple(s, 's', 'S', S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, &m) ||
	    !parse_triple(s + 3, 's', 'S', S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, &m) ||
	    !parse_triple(s + 6, 't', 'T', S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, &m))
		return false;
	*out = m;
	return true;
}

mode_t check_perm(lua_State *L, int idx)
{
	mode_t m = 0;
	if (lua_type(L, idx) == LUA_TNUMBER) {
		lua_Number n = lua_tonumber(L, idx);
		if (n >= 0 && n <= 7777 && n == static_cast<lua_Number>(static_cast<int>(n))) {
			char digits[8];
			int len = snprintf(digits, sizeof digits, "%d", static_cast<int>(n));
			if (parse_octal(digits, static_cast<size_t>(len), &m))
				return m;
		}
	} else if (lua_type(L, idx) == LUA_TSTRING) {
		size_t len;
		const char *s = lua_tolstring(L, idx, &len);
		if (len == 9 ? parse_ls(s, &m) : parse_octal(s, len, &m))
			return m;
	}
	return static_cast<mode_t>(luaL_argerror(L, idx, perm_supported));
}

mode_t opt_perm(lua_State *L, int idx, mode_t def)
{
	return lua_isnoneornil(L, idx) ? def : check_perm(L, idx);
}

void push_modedec(lua_State *L, mode_t mode)
{
	mode &= 07777;
	lua_Integer dec = 0, scale = 1;
	for (; mode; mode >>= 3, scale *= 10)
		dec += static_cast<lua_Integer>(mode & 7) * scale;
	lua_pushinteger(L, dec);
}

void push_modestr(lua_State *L, mode_t mode)
{
	char s[10];
	const char *rwx = "rwxrwxrwx";
	for (int i = 0; i < 9; i++)
		s[i] = (mode & (0400 >> i)) ? rwx[i] : '-';
	if (mode & S_ISUID)
		s[2] = (mode & S_IXUSR) ? 's' : 'S';
	if (mode & S_ISGID)
		s[5] = (mode & S_IXGRP) ? 's' : 'S';
	if (mode & S_ISVTX)
		s[8] = (mode & S_IXOTH) ? 't' : 'T';
	lua_pushlstring(L, s, 9);
}

} // namespace welmo
