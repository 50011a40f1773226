// Lua module yuvo.template.parser: template compiler, catalogues and
// escapers.
#include "template.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tpl
{
namespace
{

int l_parse(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	FILE *f = fopen(path, "rb");
	if (!f) {
		int e = errno;
		lua_pushnil(L);
		lua_pushinteger(L, e);
		lua_pushstring(L, strerror(e));
		return 3;
	}
	char *buf = nullptr;
	size_t len = 0, cap = 0;
	bool failed = false;
	for (;;) {
		if (len == cap) {
			size_t ncap = cap ? cap * 2 : 8192;
			char *n = static_cast<char *>(realloc(buf, ncap));
			if (!n) {
				failed = true;
				break;
			}
			buf = n;
			cap = ncap;
		}
		size_t got = fread(buf + len, 1, cap - len, f);
		len += got;
		if (got == 0) {
			failed = ferror(f);
			break;
		}
	}
	int e = errno;
	fclose(f);
	if (failed) {
		free(buf);
		lua_pushnil(L);
		lua_pushinteger(L, e ? e : ENOMEM);
		lua_pushstring(L, strerror(e ? e : ENOMEM));
		return 3;
	}
	// The text lives in a Lua string while compiling, so that no raise
	// (memory) leaves the buffer behind.
	lua_pushlstring(L, buf ? buf : "", len);
	free(buf);
	size_t slen;
	const char *src = lua_tolstring(L, -1, &slen);
	return compile(L, src, slen, path);
}

int l_parse_string(lua_State *L)
{
	size_t len;
	const char *src = luaL_checklstring(L, 1, &len);
	return compile(L, src, len, "[string]");
}

using escaper = void (*)(luaL_Buffer *, const char *, size_t);

int run_escaper(lua_State *L, escaper fn)
{
	size_t len;
	const char *s = luaL_checklstring(L, 1, &len);
	luaL_Buffer b;
	luaL_buffinit(L, &b);
	fn(&b, s, len);
	luaL_pushresult(&b);
	return 1;
}

int l_pcdata(lua_State *L)
{
	return run_escaper(L, pcdata);
}

int l_striptags(lua_State *L)
{
	return run_escaper(L, striptags);
}

int l_utf8(lua_State *L)
{
	return run_escaper(L, utf8_repair);
}

int l_load_catalog(lua_State *L)
{
	const char *lang = luaL_optstring(L, 1, "en");
	const char *dir = luaL_checkstring(L, 2);
	lua_pushboolean(L, catalog_load(lang, dir));
	return 1;
}

int l_change_catalog(lua_State *L)
{
	lua_pushboolean(L, catalog_change(luaL_optstring(L, 1, "en")));
	return 1;
}

int l_close_catalog(lua_State *L)
{
	catalog_close(luaL_optstring(L, 1, "en"));
	return 0;
}

int push_lookup(lua_State *L, uint32_t key)
{
	const char *text;
	size_t len;
	if (key && catalog_lookup(key, &text, &len)) {
		lua_pushlstring(L, text, len);
		return 1;
	}
	return 0;
}

int no_catalog(lua_State *L)
{
	lua_pushnil(L);
	lua_pushliteral(L, "no catalog loaded");
	return 2;
}

int l_translate(lua_State *L)
{
	size_t mlen, clen = 0;
	const char *msg = luaL_checklstring(L, 1, &mlen);
	const char *ctx = luaL_optlstring(L, 2, nullptr, &clen);
	if (!catalog_active())
		return no_catalog(L);
	if (push_lookup(L, message_key(msg, mlen, ctx, clen, -1)))
		return 1;
	lua_pushnil(L);
	return 1;
}

int l_ntranslate(lua_State *L)
{
	lua_Number count = luaL_checknumber(L, 1);
	size_t slen, plen, clen = 0;
	const char *sing = luaL_checklstring(L, 2, &slen);
	const char *plur = luaL_checklstring(L, 3, &plen);
	const char *ctx = luaL_optlstring(L, 4, nullptr, &clen);
	if (!catalog_active())
		return no_catalog(L);
	long n = count > 2e9 ? 2000000000L : count < -2e9 ? -2000000000L : long(count);
	int form = catalog_plural_form(n);
	if (push_lookup(L, message_key(sing, slen, ctx, clen, form)))
		return 1;
	if (n == 1)
		lua_pushlstring(L, sing, slen);
	else
		lua_pushlstring(L, plur, plen);
	return 1;
}

int l_get_translations(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TFUNCTION);
	uint32_t key;
	const char *text;
	size_t len;
	for (size_t n = 0; catalog_entry(n, &key, &text, &len); n++) {
		char hex[9];
		snprintf(hex, sizeof hex, "%08x", key);
		lua_pushvalue(L, 1);
		lua_pushstring(L, hex);
		lua_pushlstring(L, text, len);
		lua_call(L, 2, 0);
	}
	return 0;
}

int l_hash(lua_State *L)
{
	size_t len;
	const char *s = luaL_checklstring(L, 1, &len);
	lua_pushnumber(L, lua_Number(sfh_hash(s, len)));
	return 1;
}

const luaL_Reg functions[] = {
        {"parse", l_parse},
        {"parse_string", l_parse_string},
        {"pcdata", l_pcdata},
        {"striptags", l_striptags},
        {"utf8", l_utf8},
        {"load_catalog", l_load_catalog},
        {"change_catalog", l_change_catalog},
        {"close_catalog", l_close_catalog},
        {"translate", l_translate},
        {"ntranslate", l_ntranslate},
        {"get_translations", l_get_translations},
        {"hash", l_hash},
        {nullptr, nullptr},
};

} // namespace
} // namespace tpl

extern "C" __attribute__((visibility("default"))) int luaopen_yuvo_template_parser(lua_State *L)
{
	luaL_register(L, "yuvo.template.parser", tpl::functions);
	return 1;
}
