// The incremental parser object "yuvo.jsonc.parser".
#include "jsonc.hpp"

namespace jsonc
{
namespace
{

int l_parse(lua_State *L)
{
	parser *p = check_parser(L, 1);
	size_t len;
	const char *chunk = luaL_checklstring(L, 2, &len);
	json_tokener_error st;
	if (!parse_chunk(*p, chunk, len, st))
		return 0;
	if (st == json_tokener_success) {
		lua_pushboolean(L, 1);
		return 1;
	}
	if (st == json_tokener_continue) {
		lua_pushboolean(L, 0);
		return 1;
	}
	lua_pushnil(L);
	lua_pushstring(L, json_tokener_error_desc(st));
	return 2;
}

int l_get(lua_State *L)
{
	parser *p = check_parser(L, 1);
	if (!p->value || p->status != json_tokener_success) {
		lua_pushnil(L);
		return 1;
	}
	push_value(L, p->value);
	return 1;
}

int l_set(lua_State *L)
{
	parser *p = check_parser(L, 1);
	// The parser outlives the value, so its keys are copied.
	bool too_deep;
	json_object *value = from_lua(L, 2, false, too_deep);
	if (too_deep)
		raise_too_deep(L);
	hold(*p, value);
	p->status = json_tokener_success;
	return 0;
}

int l_stringify(lua_State *L)
{
	parser *p = check_parser(L, 1);
	push_text(L, p->value, lua_toboolean(L, 2));
	return 1;
}

int l_gc(lua_State *L)
{
	release(*check_parser(L, 1));
	return 0;
}

const luaL_Reg methods[] = {
        {"parse", l_parse},
        {"get", l_get},
        {"set", l_set},
        {"sink", parser_sink},
        {"stringify", l_stringify},
        {"__gc", l_gc},
        {"__tostring", l_stringify},
        {nullptr, nullptr},
};

} // namespace

parser *push_parser(lua_State *L)
{
	auto p = static_cast<parser *>(lua_newuserdata(L, sizeof(parser)));
	*p = parser{nullptr, nullptr, json_tokener_continue};
	luaL_getmetatable(L, parser_type);
	lua_setmetatable(L, -2);
	return p;
}

parser *check_parser(lua_State *L, int idx)
{
	return static_cast<parser *>(luaL_checkudata(L, idx, parser_type));
}

bool parse_chunk(parser &p, const char *data, size_t len, json_tokener_error &st)
{
	// Only a parser whose __gc was called by hand lacks its tokener.
	if (!p.tokener)
		p.tokener = json_tokener_new();
	if (!p.tokener)
		return false;
	hold(p, feed(p.tokener, data, len, st));
	p.status = st;
	return true;
}

void register_parser(lua_State *L)
{
	luaL_newmetatable(L, parser_type);
	luaL_register(L, nullptr, methods);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	lua_pop(L, 1);
}

} // namespace jsonc
