// Lua module yuvo.jsonc: JSON text to Lua values and back, as json-c
// reads and writes it. Whole texts and Lua values take a direct path; the
// parser object keeps a json-c tree.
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
	if (push_direct(L, text, len))
		return 1;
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

// Upvalue 1: the writer's scratch memory.
int l_stringify(lua_State *L)
{
	bool pretty = lua_toboolean(L, 2);
	lua_settop(L, 1);
	push_lua_text(L, 1, pretty);
	return 1;
}

const luaL_Reg functions[] = {
        {"new", l_new},
        {"parse", l_parse},
        {nullptr, nullptr},
};

} // namespace
} // namespace jsonc

extern "C" __attribute__((visibility("default"))) int luaopen_yuvo_jsonc(lua_State *L)
{
	jsonc::register_parser(L);
	luaL_register(L, "yuvo.jsonc", jsonc::functions);
	jsonc::push_writer_scratch(L);
	lua_pushcclosure(L, jsonc::l_stringify, 1);
	lua_setfield(L, -2, "stringify");
	return 1;
}
