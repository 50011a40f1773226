// json-c tree to Lua value.
#include "jsonc.hpp"

#include <climits>
#include <cstdint>

namespace jsonc
{
namespace
{

void push_int(lua_State *L, json_object *o)
{
	int64_t v = json_object_get_int64(o);
	if (v >= INT32_MIN && v <= INT32_MAX)
		lua_pushinteger(L, static_cast<lua_Integer>(v));
	else if (v == INT64_MAX)
		// json-c keeps integers above the signed range unsigned and
		// clamps them when asked for the signed value.
		lua_pushnumber(L, static_cast<lua_Number>(json_object_get_uint64(o)));
	else
		lua_pushnumber(L, static_cast<lua_Number>(v));
}

void push_array(lua_State *L, json_object *o)
{
	size_t n = json_object_array_length(o);
	// Sized at once: growing a large table step by step costs a rehash and
	// a large allocation per step.
	lua_createtable(L, n < INT_MAX ? static_cast<int>(n) : INT_MAX, 0);
	for (size_t i = 0; i < n; i++) {
		json_object *e = json_object_array_get_idx(o, i);
		// A null element leaves a hole.
		if (!e)
			continue;
		push_value(L, e);
		lua_rawseti(L, -2, static_cast<int>(i + 1));
	}
}

void push_object(lua_State *L, json_object *o)
{
	lua_createtable(L, 0, json_object_object_length(o));
	// The hash table's own entry list: the iterator API costs a call per
	// step and per peek.
	lh_entry *entry;
	lh_foreach(json_object_get_object(o), entry)
	{
		auto e = static_cast<json_object *>(lh_entry_v(entry));
		// A null member is absent.
		if (!e)
			continue;
		lua_pushstring(L, static_cast<const char *>(lh_entry_k(entry)));
		push_value(L, e);
		lua_rawset(L, -3);
	}
}

} // namespace

void push_value(lua_State *L, json_object *o)
{
	luaL_checkstack(L, 3, "JSON value nested too deeply");
	switch (json_object_get_type(o)) {
	case json_type_boolean:
		lua_pushboolean(L, json_object_get_boolean(o));
		break;
	case json_type_int:
		push_int(L, o);
		break;
	case json_type_double:
		lua_pushnumber(L, json_object_get_double(o));
		break;
	case json_type_string:
		lua_pushlstring(L, json_object_get_string(o),
		                static_cast<size_t>(json_object_get_string_len(o)));
		break;
	case json_type_array:
		push_array(L, o);
		break;
	case json_type_object:
		push_object(L, o);
		break;
	case json_type_null:
	default:
		lua_pushnil(L);
		break;
	}
}

void push_text(lua_State *L, json_object *value, bool pretty)
{
	size_t len;
	const char *text = to_text(value, pretty, len);
	if (text)
		lua_pushlstring(L, text, len);
	else
		lua_pushnil(L);
}

} // namespace jsonc
