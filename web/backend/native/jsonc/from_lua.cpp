// Lua value to json-c tree. Only calls that cannot raise are used here
// (raw table access, no string conversion by Lua), so a half-built tree
// is never abandoned by a long jump.
#include "jsonc.hpp"
#include "seen.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jsonc
{
namespace
{

// The state of one conversion.
struct visited {
	seen_tables seen;
	bool borrow_keys;
	int depth; // tables open around the value being converted
	bool too_deep;
};

json_object *convert(lua_State *L, int idx, visited &v);

json_object *convert_array(lua_State *L, int idx, long long length, visited &v)
{
	json_object *arr = json_object_new_array_ext(length < 64 ? static_cast<int>(length) : 64);
	if (!arr)
		return nullptr;
	for (long long i = 1; i <= length; i++) {
		lua_rawgeti(L, idx, static_cast<int>(i));
		json_object *e = convert(L, lua_gettop(L), v);
		lua_pop(L, 1);
		if (json_object_array_add(arr, e) != 0)
			json_object_put(e);
	}
	return arr;
}

json_object *convert_object(lua_State *L, int idx, visited &v)
{
	json_object *obj = json_object_new_object();
	if (!obj)
		return nullptr;
	// While every key so far was a string without NUL, the keys are
	// distinct texts and json-c need not look each one up. A number key
	// can repeat a string key ("1" and 1), and a NUL cuts a key short.
	bool distinct = true;
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		char num[64];
		const char *key = nullptr;
		unsigned flags = 0;
		if (lua_type(L, -2) == LUA_TSTRING) {
			size_t len;
			key = lua_tolstring(L, -2, &len);
			if (distinct && memchr(key, 0, len))
				distinct = false;
			// The key stays in the table, which the caller keeps on
			// the stack for as long as the tree lives.
			if (v.borrow_keys)
				flags |= JSON_C_OBJECT_ADD_CONSTANT_KEY;
		} else if (lua_type(L, -2) == LUA_TNUMBER) {
			number_key(lua_tonumber(L, -2), num);
			key = num;
			distinct = false;
		}
		if (key) {
			if (distinct)
				flags |= JSON_C_OBJECT_ADD_KEY_IS_NEW;
			json_object *e = convert(L, lua_gettop(L), v);
			if (json_object_object_add_ex(obj, key, e, flags) != 0)
				json_object_put(e);
		}
		lua_pop(L, 1);
	}
	return obj;
}

json_object *convert_table(lua_State *L, int idx, visited &v)
{
	if (v.too_deep || v.depth >= max_depth) {
		v.too_deep = true;
		return nullptr;
	}
	if (!seen_add(v.seen, lua_topointer(L, idx)))
		return nullptr;
	// Room for the traversal's key and value and the next level's slot.
	if (!lua_checkstack(L, 4))
		return nullptr;
	v.depth++;
	long long length = array_length(L, idx);
	json_object *result =
	        length >= 0 ? convert_array(L, idx, length, v) : convert_object(L, idx, v);
	v.depth--;
	return result;
}

json_object *convert(lua_State *L, int idx, visited &v)
{
	switch (lua_type(L, idx)) {
	case LUA_TBOOLEAN:
		return json_object_new_boolean(lua_toboolean(L, idx));
	case LUA_TNUMBER: {
		lua_Number n = lua_tonumber(L, idx);
		if (is_int32(n))
			return json_object_new_int64(static_cast<int32_t>(n));
		// JSON has no text for NaN or the infinities.
		if (!std::isfinite(n))
			return nullptr;
		return json_object_new_double(n);
	}
	case LUA_TSTRING: {
		size_t len;
		const char *s = lua_tolstring(L, idx, &len);
		// A string ends at its first NUL, as a C string would.
		if (auto nul = static_cast<const char *>(memchr(s, 0, len)))
			len = static_cast<size_t>(nul - s);
		if (len > INT_MAX)
			return nullptr;
		return json_object_new_string_len(s, static_cast<int>(len));
	}
	case LUA_TTABLE:
		return convert_table(L, idx, v);
	default:
		return nullptr;
	}
}

} // namespace

long long array_length(lua_State *L, int idx)
{
	long long max = 0;
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		lua_pop(L, 1);
		if (lua_type(L, -1) != LUA_TNUMBER) {
			lua_pop(L, 1);
			return -1;
		}
		lua_Number n = lua_tonumber(L, -1);
		if (!is_int32(n) || n <= 0) {
			lua_pop(L, 1);
			return -1;
		}
		if (n > max)
			max = static_cast<long long>(n);
	}
	return max;
}

size_t number_key(lua_Number n, char (&text)[64])
{
	// The text tostring() gives, formatted here because letting Lua
	// convert the key would allocate and break the traversal.
	int len = snprintf(text, sizeof(text), LUA_NUMBER_FMT, n);
	return len > 0 ? static_cast<size_t>(len) : 0;
}

json_object *from_lua(lua_State *L, int idx, bool borrow_keys, bool &too_deep)
{
	if (idx < 0 && idx > LUA_REGISTRYINDEX)
		idx = lua_gettop(L) + idx + 1;
	too_deep = false;
	visited v{};
	if (!seen_init(v.seen))
		return nullptr;
	v.borrow_keys = borrow_keys;
	json_object *result = convert(L, idx, v);
	seen_free(v.seen);
	if (v.too_deep) {
		json_object_put(result);
		too_deep = true;
		return nullptr;
	}
	return result;
}

void raise_too_deep(lua_State *L)
{
	luaL_error(L, "value nested deeper than %d tables", max_depth);
	__builtin_unreachable();
}

} // namespace jsonc
