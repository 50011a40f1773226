// Internal interface of the JSON module: the parser object, the json-c
// core that never calls Lua, and the conversions in both directions.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <json-c/json.h>

#include <cstddef>
#include <cstdint>

namespace jsonc
{

inline constexpr const char parser_type[] = "yuvo.jsonc.parser";

// The parser owns its value and its tokener; either may be null.
struct parser {
	json_object *value;
	json_tokener *tokener;
	int status;
};

// Core (never calls Lua).

// Feeds exactly these bytes to the tokener; returns the completed value
// (null while more input is needed or on an error) and the status.
json_object *feed(json_tokener *tok, const char *data, size_t len, json_tokener_error &status);
// json-c's text of a value: plain, or spaced and pretty-printed.
const char *to_text(json_object *value, bool pretty, size_t &len);
// Holds value, releasing what was held before.
void hold(parser &p, json_object *value);
void release(parser &p);

// Lua side.

// Tables nested deeper than this are refused rather than cut short: a
// text that silently lacks part of the value would pass for the value.
inline constexpr int max_depth = 1000;

// Converts the Lua value at idx. Never raises: a table the conversion
// cannot handle becomes null; past max_depth the result is null and
// too_deep is set, for the caller to raise. With borrow_keys the tree's
// keys point into the Lua strings, so the value must stay on the stack,
// unchanged, until the tree is released.
json_object *from_lua(lua_State *L, int idx, bool borrow_keys, bool &too_deep);
// The text of the Lua value at idx, written directly in the form to_text
// gives for the tree from_lua builds; pushes it, or raises as from_lua's
// callers do (too deep, or no memory). The writer's scratch memory is the
// userdata at upvalue 1 (see push_writer_scratch).
void push_lua_text(lua_State *L, int idx, bool pretty);
void push_writer_scratch(lua_State *L);
// Pushes the Lua value of a whole text in one pass, without a json-c tree,
// when the text is plain JSON read the same way by json-c; otherwise
// leaves the stack as it was and returns false, for the tree to decide
// (errors and json-c's laxer forms included). A NUL follows the text, as
// it follows every Lua string.
bool push_direct(lua_State *L, const char *text, size_t len);
// Whether n is written as an integer.
inline bool is_int32(lua_Number n)
{
	// Range first: converting NaN, infinities or far numbers is undefined.
	return n >= INT32_MIN && n <= INT32_MAX &&
	       static_cast<lua_Number>(static_cast<int32_t>(n)) == n;
}
// An array when every key is an integral number above 0 that fits in 32
// bits; returns its length then, or -1 for an object. Leaves the stack
// as it was.
long long array_length(lua_State *L, int idx);
// The member name of a number key: the text tostring() gives.
size_t number_key(lua_Number n, char (&text)[64]);
// Raises the error of a value nested deeper than max_depth.
[[noreturn]] void raise_too_deep(lua_State *L);
// Pushes the Lua form of value. May raise (memory, stack).
void push_value(lua_State *L, json_object *value);
// Pushes the JSON text of value (see to_text), nil when json-c has none.
void push_text(lua_State *L, json_object *value, bool pretty);

// A new parser userdata with its metatable and no value or tokener, so
// that whatever is stored in it afterwards is freed by the collector.
parser *push_parser(lua_State *L);
parser *check_parser(lua_State *L, int idx);
// Feeds a chunk to the parser's tokener and keeps the result; false when
// no tokener can be had.
bool parse_chunk(parser &p, const char *data, size_t len, json_tokener_error &status);

void register_parser(lua_State *L);
int parser_sink(lua_State *L);

} // namespace jsonc
