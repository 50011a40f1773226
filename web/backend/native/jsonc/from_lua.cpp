// Lua value to json-c tree. Only calls that cannot raise are used here
// (raw table access, no string conversion by Lua), so a half-built tree
// is never abandoned by a long jump.
#include "jsonc.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace jsonc {
namespace {

// Tables already met in this conversion; a table met again is null. An
// open-addressing set, so that a value of many tables costs no more than a
// lookup per table.
struct visited {
	const void **slots;
	size_t count;
	size_t room; // a power of two
	bool full;   // growing failed: every further table is null
};

constexpr size_t visited_start = 16;

bool is_int32(lua_Number n)
{
	// Range first: converting NaN, infinities or far numbers is undefined.
	return n >= INT32_MIN && n <= INT32_MAX && static_cast<lua_Number>(static_cast<int32_t>(n)) == n;
}

size_t slot_of(const void *t, size_t room)
{
	auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t)) * 0x9e3779b97f4a7c15ull;
	return static_cast<size_t>(h >> 32) & (room - 1);
}

// Returns the slot of t, or the empty slot where it belongs.
const void **find(const visited &v, const void *t)
{
	size_t i = slot_of(t, v.room);
	while (v.slots[i] && v.slots[i] != t)
		i = (i + 1) & (v.room - 1);
	return &v.slots[i];
}

bool grow(visited &v)
{
	size_t room = v.room * 2;
	auto slots = static_cast<const void **>(calloc(room, sizeof(const void *)));
	if (!slots)
		return false;
	visited bigger{slots, v.count, room, false};
	for (size_t i = 0; i < v.room; i++)
		if (v.slots[i])
			*find(bigger, v.slots[i]) = v.slots[i];
	free(v.slots);
	v.slots = slots;
	v.room = room;
	return true;
}

// Adds t; false when t was met before or cannot be remembered.
bool remember(visited &v, const void *t)
{
	if (v.full)
		return false;
	const void **slot = find(v, t);
	if (*slot)
		return false;
	if ((v.count + 1) * 2 > v.room) {
		if (!grow(v)) {
			v.full = true;
			return false;
		}
		slot = find(v, t);
	}
	*slot = t;
	v.count++;
	return true;
}

json_object *convert(lua_State *L, int idx, visited &v);

// An array when every key is an integral number above 0 that fits in 32
// bits; returns its length then, or -1 for an object.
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
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		char num[64];
		const char *key = nullptr;
		if (lua_type(L, -2) == LUA_TSTRING) {
			key = lua_tostring(L, -2);
		} else if (lua_type(L, -2) == LUA_TNUMBER) {
			// The text tostring() gives, formatted here because letting
			// Lua convert the key would allocate and break the traversal.
			snprintf(num, sizeof(num), LUA_NUMBER_FMT, lua_tonumber(L, -2));
			key = num;
		}
		if (key) {
			json_object *e = convert(L, lua_gettop(L), v);
			if (json_object_object_add(obj, key, e) != 0)
				json_object_put(e);
		}
		lua_pop(L, 1);
	}
	return obj;
}

json_object *convert_table(lua_State *L, int idx, visited &v)
{
	if (!remember(v, lua_topointer(L, idx)))
		return nullptr;
	// Room for the traversal's key and value and the next level's slot.
	if (!lua_checkstack(L, 4))
		return nullptr;
	long long length = array_length(L, idx);
	if (length >= 0)
		return convert_array(L, idx, length, v);
	return convert_object(L, idx, v);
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
	case LUA_TSTRING:
		return json_object_new_string(lua_tostring(L, idx));
	case LUA_TTABLE:
		return convert_table(L, idx, v);
	default:
		return nullptr;
	}
}

} // namespace

json_object *from_lua(lua_State *L, int idx)
{
	if (idx < 0 && idx > LUA_REGISTRYINDEX)
		idx = lua_gettop(L) + idx + 1;
	visited v{};
	v.slots = static_cast<const void **>(calloc(visited_start, sizeof(*v.slots)));
	if (!v.slots)
		return nullptr;
	v.room = visited_start;
	json_object *result = convert(L, idx, v);
	free(v.slots);
	return result;
}

} // namespace jsonc
