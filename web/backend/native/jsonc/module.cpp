// Lua module yuvo.jsonc: JSON text to Lua values and back through json-c.
#include "jsonc.hpp"

namespace jsonc
{
namespace
{

int l_new(lua_State *L)
{
	parser *p = push_parser(L);
	p->tokener = json_tokener_new();
	if (!p->tokener)
		return 0;
	return 1;
}

int l_parse(lua_State *L)
{
	size_t len;
	const char *text = luaL_checklstring(L, 1, &len);
	// A scratch parser on the stack owns tokener and value, so a raise
	// while the value is pushed leaves both to the collector.
	parser *p = push_parser(L);
	p->tokener = json_tokener_new();
	if (!p->tokener)
		return 0;
	json_tokener_error st;
	// The terminating NUL that Lua keeps behind every string ends a top
	// level number or literal; without it "42" would wait for more digits.
	hold(*p, feed(p->tokener, text, len + 1, st));
	if (st != json_tokener_success) {
		release(*p);
		if (st == json_tokener_continue)
			st = json_tokener_error_parse_eof;
		lua_pushnil(L);
		lua_pushstring(L, json_tokener_error_desc(st));
		return 2;
	}
	push_value(L, p->value);
	release(*p);
	return 1;
}

int l_stringify(lua_State *L)
{
	bool pretty = lua_toboolean(L, 2);
	lua_settop(L, 1);
	// The tree borrows the keys of the value, which stays at index 1
	// until the tree is released; a raise leaves the tree to the scratch
	// parser, whose release never reads the keys.
	parser *p = push_parser(L);
	bool too_deep;
	hold(*p, from_lua(L, 1, true, too_deep));
	if (too_deep)
		raise_too_deep(L);
	push_text(L, p->value, pretty);
	release(*p);
	return 1;
}

const luaL_Reg functions[] = {
        {"new", l_new},
        {"parse", l_parse},
        {"stringify", l_stringify},
        {nullptr, nullptr},
};

} // namespace
} // namespace jsonc

extern "C" __attribute__((visibility("default"))) int luaopen_yuvo_jsonc(lua_State *L)
{
	jsonc::register_parser(L);
	luaL_register(L, "yuvo.jsonc", jsonc::functions);
	return 1;
}
