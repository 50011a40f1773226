// Lua module yuvohttp: the HTTP helpers of libyuvohttp. Parser callbacks
// run under lua_pcall, so a raise never crosses the library; the error is
// raised again once the library has returned.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "yuvohttp.h"

#include <cstdlib>

namespace
{

constexpr const char multipart_type[] = "yuvohttp.multipart";
constexpr const char urlencoded_type[] = "yuvohttp.urlencoded";

struct parser {
	lh_mpart *mp;
	lh_urldec *ud;
	int callback; // registry reference
	int error;    // registry reference of a callback's error, or LUA_NOREF
	lua_State *L;
};

int push_owned(lua_State *L, char *s, size_t len)
{
	if (!s)
		return lua_pushnil(L), 1;
	// A userdata that owns the text while it is copied: a raise (memory)
	// leaves it to the collector.
	auto holder = static_cast<char **>(lua_newuserdata(L, sizeof(char *)));
	*holder = s;
	luaL_getmetatable(L, "yuvohttp.text");
	lua_setmetatable(L, -2);
	lua_pushlstring(L, s, len);
	free(s);
	*holder = nullptr;
	return 1;
}

int l_urlencode(lua_State *L)
{
	size_t len;
	const char *s = luaL_optlstring(L, 1, nullptr, &len);
	int flags = int(luaL_optinteger(L, 2, 0));
	if (!s || len == 0) {
		if (s && !(flags & LH_ENCODE_IF_NEEDED))
			return lua_pushliteral(L, ""), 1;
		return lua_pushnil(L), 1;
	}
	size_t outlen = 0;
	char *out = lh_urlencode(s, len, &outlen, flags);
	return push_owned(L, out, outlen);
}

int l_urldecode(lua_State *L)
{
	size_t len;
	const char *s = luaL_optlstring(L, 1, nullptr, &len);
	int flags = int(luaL_optinteger(L, 2, 0));
	if (!s || len == 0) {
		if (s && !(flags & LH_DECODE_IF_NEEDED))
			return lua_pushliteral(L, ""), 1;
		return lua_pushnil(L), 1;
	}
	size_t outlen = 0;
	char *out = lh_urldecode(s, len, &outlen, flags);
	return push_owned(L, out, outlen);
}

int l_header_attribute(lua_State *L)
{
	size_t len;
	const char *s = luaL_optlstring(L, 1, nullptr, &len);
	const char *name = luaL_optstring(L, 2, nullptr);
	if (!s)
		return lua_pushnil(L), 1;
	size_t outlen = 0;
	char *out = lh_header_attribute(s, len, name, &outlen);
	return push_owned(L, out, outlen);
}

int callback(void *priv, int event, const char *data, size_t len)
{
	auto p = static_cast<parser *>(priv);
	lua_State *L = p->L;
	if (!L || p->error != LUA_NOREF)
		return -1;
	lua_rawgeti(L, LUA_REGISTRYINDEX, p->callback);
	lua_pushinteger(L, event);
	if (data)
		lua_pushlstring(L, data, len);
	else
		lua_pushnil(L);
	lua_pushinteger(L, lua_Integer(len));
	if (lua_pcall(L, 3, 1, 0) != 0) {
		p->error = luaL_ref(L, LUA_REGISTRYINDEX);
		return -1;
	}
	int r = lua_toboolean(L, -1);
	lua_pop(L, 1);
	return r;
}

parser *new_parser(lua_State *L, int cbidx, const char *type)
{
	luaL_checktype(L, cbidx, LUA_TFUNCTION);
	auto p = static_cast<parser *>(lua_newuserdata(L, sizeof(parser)));
	*p = parser{nullptr, nullptr, LUA_NOREF, LUA_NOREF, nullptr};
	luaL_getmetatable(L, type);
	lua_setmetatable(L, -2);
	lua_pushvalue(L, cbidx);
	p->callback = luaL_ref(L, LUA_REGISTRYINDEX);
	return p;
}

int l_multipart_parser(lua_State *L)
{
	const char *type = luaL_checkstring(L, 1);
	lua_Integer limit = luaL_optinteger(L, 3, 0);
	parser *p = new_parser(L, 2, multipart_type);
	p->mp = lh_mpart_new();
	if (!p->mp)
		return lua_pushnil(L), lua_pushliteral(L, "Out of memory"), 2;
	if (lh_mpart_parse_boundary(p->mp, type) != 0)
		return lua_pushnil(L), lua_pushliteral(L, "Invalid boundary value"), 2;
	lh_mpart_set_callback(p->mp, callback, p);
	lh_mpart_set_size_limit(p->mp, limit > 0 ? size_t(limit) : 0);
	return 1;
}

int l_urlencoded_parser(lua_State *L)
{
	lua_Integer limit = luaL_optinteger(L, 2, 0);
	parser *p = new_parser(L, 1, urlencoded_type);
	p->ud = lh_urldec_new();
	if (!p->ud)
		return lua_pushnil(L), lua_pushliteral(L, "Out of memory"), 2;
	lh_urldec_set_callback(p->ud, callback, p);
	lh_urldec_set_size_limit(p->ud, limit > 0 ? size_t(limit) : 0);
	return 1;
}

int run_parse(lua_State *L, parser *p, bool multipart)
{
	size_t len = 0;
	const char *chunk = luaL_optlstring(L, 2, nullptr, &len);
	if (multipart ? !p->mp : !p->ud)
		return luaL_error(L, "parser is gone");
	p->L = L;
	int ok = multipart ? lh_mpart_parse(p->mp, chunk, len) : lh_urldec_parse(p->ud, chunk, len);
	p->L = nullptr;
	if (p->error != LUA_NOREF) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, p->error);
		luaL_unref(L, LUA_REGISTRYINDEX, p->error);
		p->error = LUA_NOREF;
		return lua_error(L);
	}
	lua_pushboolean(L, ok);
	return 1;
}

int l_mpart_parse(lua_State *L)
{
	return run_parse(L, static_cast<parser *>(luaL_checkudata(L, 1, multipart_type)), true);
}

int l_urldec_parse(lua_State *L)
{
	return run_parse(L, static_cast<parser *>(luaL_checkudata(L, 1, urlencoded_type)), false);
}

int l_gc(lua_State *L)
{
	auto p = static_cast<parser *>(lua_touserdata(L, 1));
	lh_mpart_free(p->mp);
	lh_urldec_free(p->ud);
	p->mp = nullptr;
	p->ud = nullptr;
	luaL_unref(L, LUA_REGISTRYINDEX, p->callback);
	luaL_unref(L, LUA_REGISTRYINDEX, p->error);
	p->callback = p->error = LUA_NOREF;
	return 0;
}

int l_text_gc(lua_State *L)
{
	auto holder = static_cast<char **>(lua_touserdata(L, 1));
	free(*holder);
	*holder = nullptr;
	return 0;
}

struct constant {
	const char *name;
	int value;
};

const constant multipart_events[] = {
        {"BODY_BEGIN", LH_MP_BODY_BEGIN},
        {"PART_INIT", LH_MP_PART_INIT},
        {"HEADER_NAME", LH_MP_HEADER_NAME},
        {"HEADER_VALUE", LH_MP_HEADER_VALUE},
        {"PART_BEGIN", LH_MP_PART_BEGIN},
        {"PART_DATA", LH_MP_PART_DATA},
        {"PART_END", LH_MP_PART_END},
        {"BODY_END", LH_MP_BODY_END},
        {"EOF", LH_MP_EOF},
        {"ERROR", LH_MP_ERROR},
        {nullptr, 0},
};

const constant urlencoded_events[] = {
        {"TUPLE", LH_UD_TUPLE}, {"NAME", LH_UD_NAME},   {"VALUE", LH_UD_VALUE},
        {"EOF", LH_UD_EOF},     {"ERROR", LH_UD_ERROR}, {nullptr, 0},
};

const constant flags[] = {
        {"ENCODE_FULL", LH_ENCODE_FULL},
        {"ENCODE_IF_NEEDED", LH_ENCODE_IF_NEEDED},
        {"ENCODE_SPACE_PLUS", LH_ENCODE_SPACE_PLUS},
        {"DECODE_STRICT", LH_DECODE_STRICT},
        {"DECODE_IF_NEEDED", LH_DECODE_IF_NEEDED},
        {"DECODE_KEEP_PLUS", LH_DECODE_KEEP_PLUS},
        {"DECODE_PLUS", LH_DECODE_PLUS},
        {nullptr, 0},
};

void set_constants(lua_State *L, const constant *c)
{
	for (; c->name; c++) {
		lua_pushinteger(L, c->value);
		lua_setfield(L, -2, c->name);
	}
}

void register_type(lua_State *L, const char *type, const constant *events, lua_CFunction parse)
{
	luaL_newmetatable(L, type);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	lua_pushcfunction(L, l_gc);
	lua_setfield(L, -2, "__gc");
	lua_pushcfunction(L, parse);
	lua_setfield(L, -2, "parse");
	set_constants(L, events);
	lua_pop(L, 1);
}

const luaL_Reg functions[] = {
        {"urlencode", l_urlencode},
        {"urldecode", l_urldecode},
        {"header_attribute", l_header_attribute},
        {"multipart_parser", l_multipart_parser},
        {"urlencoded_parser", l_urlencoded_parser},
        {nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_yuvohttp(lua_State *L)
{
	register_type(L, multipart_type, multipart_events, l_mpart_parse);
	register_type(L, urlencoded_type, urlencoded_events, l_urldec_parse);
	luaL_newmetatable(L, "yuvohttp.text");
	lua_pushcfunction(L, l_text_gc);
	lua_setfield(L, -2, "__gc");
	lua_pop(L, 1);
	luaL_register(L, "yuvohttp", functions);
	set_constants(L, flags);
	return 1;
}
