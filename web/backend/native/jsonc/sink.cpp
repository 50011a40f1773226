// LTN12 sink bound to a parser. The done flag lives in the closure, so
// every sink made from one parser starts afresh.
#include "jsonc.hpp"

namespace jsonc
{
namespace
{

int push_failure(lua_State *L, const char *text)
{
	lua_pushnil(L);
	lua_pushstring(L, text);
	return 2;
}

int sink_call(lua_State *L)
{
	auto p = static_cast<parser *>(lua_touserdata(L, lua_upvalueindex(1)));
	bool done = lua_toboolean(L, lua_upvalueindex(2));
	if (lua_isnoneornil(L, 1)) {
		if (done) {
			lua_pushboolean(L, 1);
			return 1;
		}
		return push_failure(L, "Incomplete JSON data");
	}
	if (done)
		return push_failure(L, "Unexpected data after complete JSON object");
	size_t len;
	const char *chunk = luaL_checklstring(L, 1, &len);
	json_tokener_error st;
	if (!parse_chunk(*p, chunk, len, st))
		return 0;
	if (st == json_tokener_continue) {
		lua_pushboolean(L, 1);
		return 1;
	}
	if (st == json_tokener_success) {
		// A nil without an error ends an LTN12 pump normally.
		lua_pushboolean(L, 1);
		lua_replace(L, lua_upvalueindex(2));
		lua_pushnil(L);
		return 1;
	}
	return push_failure(L, json_tokener_error_desc(st));
}

} // namespace

int parser_sink(lua_State *L)
{
	check_parser(L, 1);
	lua_settop(L, 1);
	lua_pushboolean(L, 0);
	lua_pushcclosure(L, sink_call, 2);
	return 1;
}

} // namespace jsonc
