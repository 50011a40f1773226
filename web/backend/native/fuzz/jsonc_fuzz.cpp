// Arbitrary bytes through the JSON module in a real Lua state:
// - chunked through the tokener: whatever json-c accepts must convert to
//   Lua and back, and the text written again must parse;
// - as one text: the direct reader either gives up or gives exactly the
//   Lua value the json-c tree gives (same values, same table traversal
//   order and borders);
// - the direct writer gives byte for byte json-c's text of the tree
//   from_lua builds, for the parsed values and for Lua values the bytes
//   describe (number and string keys that collide, NUL, shared tables,
//   cycles, holes, NaN, values JSON lacks).
#include "../jsonc/jsonc.hpp"

extern "C" {
#include <lualib.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace std::literals;

extern "C" int luaopen_yuvo_jsonc(lua_State *L);

namespace
{

lua_State *state()
{
	static lua_State *L = [] {
		lua_State *s = luaL_newstate();
		luaL_openlibs(s);
		lua_pushcfunction(s, luaopen_yuvo_jsonc);
		lua_call(s, 0, 1);
		lua_setglobal(s, "jsonc");
		return s;
	}();
	return L;
}

[[noreturn]] void fail(const char *what, const char *detail)
{
	fprintf(stderr, "%s\n%s\n", what, detail);
	abort();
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
	if (back && !again)
		fail("written text does not parse:", text);
	json_object_put(again);
	json_object_put(back);
	return 0;
}

void chunked(lua_State *L, const uint8_t *data, size_t size)
{
	json_tokener *tok = json_tokener_new();
	if (!tok)
		return;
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
}

// Whether the values at a and b are the same: numbers bit for bit, tables
// member by member in traversal order, with the same border.
bool same(lua_State *L, int a, int b)
{
	if (lua_type(L, a) != lua_type(L, b))
		return false;
	switch (lua_type(L, a)) {
	case LUA_TNIL:
		return true;
	case LUA_TBOOLEAN:
		return lua_toboolean(L, a) == lua_toboolean(L, b);
	case LUA_TNUMBER: {
		lua_Number x = lua_tonumber(L, a), y = lua_tonumber(L, b);
		return memcmp(&x, &y, sizeof(x)) == 0;
	}
	case LUA_TSTRING:
		return lua_rawequal(L, a, b);
	case LUA_TTABLE:
		break;
	default:
		return false;
	}
	if (lua_objlen(L, a) != lua_objlen(L, b) || !lua_checkstack(L, 6))
		return false;
	lua_pushnil(L);
	lua_pushnil(L);
	for (;;) {
		// Stack: key of a, key of b.
		int ka = lua_gettop(L) - 1;
		lua_pushvalue(L, ka);
		bool more_a = lua_next(L, a);
		lua_pushvalue(L, ka + 1);
		bool more_b = lua_next(L, b);
		if (more_a != more_b)
			return false;
		if (!more_a) {
			lua_settop(L, ka - 1);
			return true;
		}
		// Stack: ka, kb, key a, value a, key b, value b.
		int top = lua_gettop(L);
		if (!lua_rawequal(L, top - 3, top - 1) || !same(L, top - 2, top))
			return false;
		lua_pushvalue(L, top - 3);
		lua_replace(L, ka);
		lua_pushvalue(L, top - 1);
		lua_replace(L, ka + 1);
		lua_settop(L, ka + 1);
	}
}

// Pushes the tree's Lua value of the text, or nil and returns false.
int tree_value(lua_State *L)
{
	size_t len;
	const char *text = lua_tolstring(L, 1, &len);
	json_tokener *tok = json_tokener_new();
	json_tokener_error st;
	json_object *v = jsonc::feed(tok, text, len + 1, st);
	json_tokener_free(tok);
	lua_pushboolean(L, st == json_tokener_success);
	if (st == json_tokener_success)
		jsonc::push_value(L, v);
	json_object_put(v);
	return 2;
}

int direct_value(lua_State *L)
{
	size_t len;
	const char *text = lua_tolstring(L, 1, &len);
	bool ok = jsonc::push_direct(L, text, len);
	lua_pushboolean(L, ok);
	if (ok)
		lua_insert(L, -2);
	else
		lua_pushnil(L);
	return 2;
}

// Pushes json-c's text of the tree from_lua builds, or false when too deep.
int tree_text(lua_State *L)
{
	bool too_deep;
	json_object *v = jsonc::from_lua(L, 1, true, too_deep);
	if (too_deep) {
		lua_pushboolean(L, 0);
		return 1;
	}
	size_t len;
	const char *text = jsonc::to_text(v, lua_toboolean(L, 2), len);
	lua_pushlstring(L, text, len);
	json_object_put(v);
	return 1;
}

// Calls f with the top args; false when it raised.
bool call(lua_State *L, lua_CFunction f, int args, int results)
{
	lua_pushcfunction(L, f);
	lua_insert(L, -args - 1);
	if (lua_pcall(L, args, results, 0) == 0)
		return true;
	lua_pop(L, 1);
	return false;
}

// The writer's text must be the tree's, and a value too deep for one is
// too deep for the other.
void compare_texts(lua_State *L, int value)
{
	for (int pretty = 0; pretty < 2; pretty++) {
		lua_getglobal(L, "jsonc");
		lua_getfield(L, -1, "stringify");
		lua_remove(L, -2);
		lua_pushvalue(L, value);
		lua_pushboolean(L, pretty);
		bool written = lua_pcall(L, 2, 1, 0) == 0;
		lua_pushvalue(L, value);
		lua_pushboolean(L, pretty);
		if (!call(L, tree_text, 2, 1))
			fail("the tree's text raised", "");
		bool tree_ok = lua_isstring(L, -1);
		if (written != tree_ok)
			fail("one side refused the value:", written ? lua_tostring(L, -2) : "");
		if (written && !lua_rawequal(L, -1, -2))
			fail(lua_tostring(L, -1), lua_tostring(L, -2));
		lua_pop(L, 2);
	}
}

void whole_text(lua_State *L, const uint8_t *data, size_t size)
{
	int top = lua_gettop(L);
	lua_pushlstring(L, reinterpret_cast<const char *>(data), size);
	int text = lua_gettop(L);
	lua_pushvalue(L, text);
	if (!call(L, tree_value, 1, 2)) {
		lua_settop(L, top);
		return;
	}
	lua_pushvalue(L, text);
	if (!call(L, direct_value, 1, 2)) {
		lua_settop(L, top);
		return;
	}
	// Stack: text, tree ok, tree value, direct ok, direct value.
	if (lua_toboolean(L, text + 3)) {
		if (!lua_toboolean(L, text + 1))
			fail("read directly what json-c refuses:", lua_tostring(L, text));
		if (!same(L, text + 2, text + 4))
			fail("read directly otherwise than json-c:", lua_tostring(L, text));
	}
	if (lua_toboolean(L, text + 1))
		compare_texts(L, text + 2);
	lua_settop(L, top);
}

// Builds a Lua value from the bytes: a small stack machine whose values
// are the shapes the writer must treat as json-c does.
struct builder {
	const uint8_t *p;
	const uint8_t *end;
	int byte()
	{
		return p < end ? *p++ : -1;
	}
};

// Keys and values; no key makes an array of more than a thousand elements.
void push_scalar(lua_State *L, int op, builder &b)
{
	static const lua_Number numbers[] = {0.0,
	                                     -0.0,
	                                     1,
	                                     -1,
	                                     0.5,
	                                     1e300,
	                                     1000,
	                                     2147483648.0,
	                                     -2147483648.0,
	                                     -2147483649.0,
	                                     1e15,
	                                     1.0 / 3,
	                                     123456789012.0,
	                                     1e-7,
	                                     NAN,
	                                     INFINITY,
	                                     -INFINITY};
	static constexpr std::string_view strings[] = {
	        "a"sv,   "1"sv,          "a\0b"sv, ""sv, "/\"\\\b\f\n\r\t\x01\x1f\x7f\x80\xff"sv,
	        "0.5"sv, "2147483648"sv, "ab"sv};
	int arg = b.byte();
	arg = arg < 0 ? 0 : arg;
	switch (op) {
	case 0:
		lua_pushnumber(L, numbers[arg % (sizeof(numbers) / sizeof(numbers[0]))]);
		break;
	case 1:
		lua_pushlstring(L, strings[arg % 8].data(), strings[arg % 8].size());
		break;
	case 2:
		lua_pushnumber(L, arg - 128);
		break;
	case 3:
		lua_pushboolean(L, arg & 1);
		break;
	default:
		lua_pushcfunction(L, tree_text);
		break;
	}
}

void build(lua_State *L, const uint8_t *data, size_t size)
{
	int top = lua_gettop(L);
	builder b{data, data + size};
	// Slot top+1 is the value under construction, a table; the tables
	// opened so far lie above it.
	lua_newtable(L);
	int op;
	while ((op = b.byte()) >= 0 && lua_gettop(L) < top + 60) {
		int cur = lua_gettop(L);
		switch (op % 8) {
		case 0: // a key and a scalar value into the open table
		case 1:
		case 2:
			push_scalar(L, b.byte() % 4, b);
			push_scalar(L, b.byte() % 5, b);
			if (!lua_isnil(L, -2) &&
			    !(lua_isnumber(L, -2) && std::isnan(lua_tonumber(L, -2))))
				lua_rawset(L, cur);
			else
				lua_pop(L, 2);
			break;
		case 3: // open a table as the next element
			lua_newtable(L);
			lua_pushvalue(L, -1);
			lua_rawseti(L, cur, static_cast<int>(lua_objlen(L, cur) + 1));
			break;
		case 4: // close the open table
			if (cur > top + 1)
				lua_pop(L, 1);
			break;
		case 5: // the open table or an enclosing one as a member: a cycle
			lua_pushvalue(L, top + 1 + (b.byte() & 0xff) % (cur - top));
			lua_rawseti(L, cur, b.byte() & 7);
			break;
		case 6: // a table shared by two members
			lua_newtable(L);
			lua_pushvalue(L, -1);
			lua_setfield(L, cur, "s");
			lua_rawseti(L, cur, 1);
			break;
		default: // a numeric key given as a string and as a number
			push_scalar(L, 2, b);
			lua_pushvalue(L, -1);
			lua_tostring(L, -1);
			lua_pushnumber(L, 7);
			lua_rawset(L, cur);
			lua_pushnumber(L, 8);
			lua_rawset(L, cur);
			break;
		}
	}
	compare_texts(L, top + 1);
	lua_settop(L, top);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	lua_State *L = state();
	chunked(L, data, size);
	whole_text(L, data, size);
	build(L, data, size);
	lua_settop(L, 0);
	lua_gc(L, LUA_GCCOLLECT, 0);
	return 0;
}
