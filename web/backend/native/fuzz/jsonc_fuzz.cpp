// Chunked parsing of arbitrary bytes through the JSON core, then the
// conversions both ways in a real Lua state: whatever json-c accepts must
// convert to Lua and back, and the text written again must parse.
#include "../jsonc/jsonc.hpp"

extern "C" {
#include <lualib.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int luaopen_yuvo_jsonc(lua_State *L);

namespace
{

lua_State *state()
{
	static lua_State *L = [] {
		lua_State *s = luaL_newstate();
		luaL_openlibs(s);
		lua_pushcfunction(s, luaopen_yuvo_jsonc);
		lua_call(s, 0, 0);
		return s;
	}();
	return L;
}

// Converts the parsed value to Lua and back; the text must parse again.
int round_trip(lua_State *L)
{
	auto value = static_cast<json_object *>(lua_touserdata(L, 1));
	jsonc::push_value(L, value);
	// The Lua value stays on the stack while its borrowed keys are used.
	bool too_deep;
	json_object *back = jsonc::from_lua(L, -1, true, too_deep);
	size_t len;
	const char *text = jsonc::to_text(back, false, len);
	json_object *again = json_tokener_parse(text);
	if (back && !again) {
		fprintf(stderr, "written text does not parse: %s\n", text);
		abort();
	}
	json_object_put(again);
	json_object_put(back);
	return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	lua_State *L = state();
	json_tokener *tok = json_tokener_new();
	if (!tok)
		return 0;
	// The first byte chooses the chunk length, so values split anywhere.
	size_t step = size ? (data[0] % 16) + 1 : 1;
	const char *p = reinterpret_cast<const char *>(data);
	size_t left = size;
	while (left) {
		size_t n = left < step ? left : step;
		json_tokener_error st;
		json_object *v = jsonc::feed(tok, p, n, st);
		p += n;
		left -= n;
		if (st == json_tokener_success) {
			lua_pushcfunction(L, round_trip);
			lua_pushlightuserdata(L, v);
			if (lua_pcall(L, 1, 0, 0) != 0)
				lua_pop(L, 1);
			json_object_put(v);
		} else if (st != json_tokener_continue) {
			json_tokener_reset(tok);
		}
	}
	json_tokener_free(tok);
	lua_settop(L, 0);
	lua_gc(L, LUA_GCCOLLECT, 0);
	return 0;
}
