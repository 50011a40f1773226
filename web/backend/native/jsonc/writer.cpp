// Lua value to JSON text in one pass, byte for byte the text json-c writes
// for the tree from_lua builds (members, their order, number formats,
// escapes, spacing), without building and freeing that tree. Like
// from_lua it never raises while walking the value, so no long jump
// leaves memory behind; the caller raises afterwards.
#include "jsonc.hpp"
#include "seen.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jsonc
{
namespace
{

constexpr const char scratch_type[] = "yuvo.jsonc.scratch";

// Scratch memory kept larger than this is given back after a call.
constexpr size_t keep_room = 256 * 1024;

// Where one member written so far lies in the text: its escaped name and
// its value, for an object whose names may repeat.
struct member {
	size_t name, name_end, value, value_end;
};

// Kept between calls in a userdata, so a value is written without an
// allocation per call, and freed by the collector.
struct scratch {
	char *text;
	size_t room;
	member *members;
	size_t members_room;
	// In use: the collector may run a finaliser that writes a value
	// while the text is being pushed.
	bool busy;
};

struct writer {
	lua_State *L;
	scratch *s;
	size_t len;
	size_t members; // in use in s->members
	seen_tables seen;
	int depth; // tables open around the value being written
	bool pretty;
	bool too_deep;
	bool failed; // out of memory: the text is incomplete
};

// For every byte: 0 when it is written as it is, otherwise the character
// after the backslash, 'u' for \u00XX.
constexpr std::array<char, 256> escapes = [] {
	std::array<char, 256> t{};
	for (int c = 0; c < 0x20; c++)
		t[c] = 'u';
	t['\b'] = 'b';
	t['\t'] = 't';
	t['\n'] = 'n';
	t['\f'] = 'f';
	t['\r'] = 'r';
	t['"'] = '"';
	t['\\'] = '\\';
	t['/'] = '/';
	return t;
}();

constexpr char hex_digits[] = "0123456789abcdef";

bool grow_text(writer &w, size_t n)
{
	if (w.failed)
		return false;
	size_t room = w.s->room ? w.s->room : 4096;
	while (room - w.len < n) {
		if (room > SIZE_MAX / 2) {
			w.failed = true;
			return false;
		}
		room *= 2;
	}
	auto text = static_cast<char *>(realloc(w.s->text, room));
	if (!text) {
		w.failed = true;
		return false;
	}
	w.s->text = text;
	w.s->room = room;
	return true;
}

// Room for n more bytes at w.len.
inline bool reserve(writer &w, size_t n)
{
	return w.s->room - w.len >= n || grow_text(w, n);
}

inline void put(writer &w, const char *data, size_t n)
{
	if (!reserve(w, n))
		return;
	memcpy(w.s->text + w.len, data, n);
	w.len += n;
}

inline void put_char(writer &w, char c)
{
	if (!reserve(w, 1))
		return;
	w.s->text[w.len++] = c;
}

void put_indent(writer &w, int level)
{
	size_t n = 2 * static_cast<size_t>(level);
	if (!reserve(w, n))
		return;
	memset(w.s->text + w.len, ' ', n);
	w.len += n;
}

// The escaped bytes, without quotes.
void put_escaped(writer &w, const char *s, size_t n)
{
	constexpr size_t slice = 4096;
	while (n) {
		size_t take = n < slice ? n : slice;
		if (!reserve(w, 6 * take))
			return;
		char *o = w.s->text + w.len;
		for (size_t i = 0; i < take; i++) {
			auto c = static_cast<unsigned char>(s[i]);
			char e = escapes[c];
			if (!e) {
				*o++ = static_cast<char>(c);
				continue;
			}
			*o++ = '\\';
			*o++ = e;
			if (e == 'u') {
				*o++ = '0';
				*o++ = '0';
				*o++ = hex_digits[c >> 4];
				*o++ = hex_digits[c & 15];
			}
		}
		w.len = static_cast<size_t>(o - w.s->text);
		s += take;
		n -= take;
	}
}

void put_int(writer &w, int32_t v)
{
	char digits[12];
	char *end = digits + sizeof(digits);
	char *p = end;
	// In unsigned arithmetic, so that the lowest value has a magnitude.
	uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
	do {
		*--p = static_cast<char>('0' + m % 10);
		m /= 10;
	} while (m);
	if (v < 0)
		*--p = '-';
	put(w, p, static_cast<size_t>(end - p));
}

bool is_plain_digit(char c)
{
	return c >= '0' && c <= '9';
}

// json-c's text of a double: 17 significant digits, a decimal point
// whatever the locale, and ".0" after an integral value.
void put_double(writer &w, double d)
{
	char buf[128];
	int size = snprintf(buf, sizeof(buf), "%.17g", d);
	if (size < 0 || size >= static_cast<int>(sizeof(buf)) - 2)
		return;
	char *point = strchr(buf, ',');
	if (point)
		*point = '.';
	else
		point = strchr(buf, '.');
	bool numeric =
	        is_plain_digit(buf[0]) || (size > 1 && buf[0] == '-' && is_plain_digit(buf[1]));
	if (numeric && !point && !strchr(buf, 'e')) {
		memcpy(buf + size, ".0", 2);
		size += 2;
	}
	put(w, buf, static_cast<size_t>(size));
}

void put_value(writer &w, int idx, int level);

void put_array(writer &w, int idx, long long length, int level)
{
	lua_State *L = w.L;
	put_char(w, '[');
	if (w.pretty)
		put_char(w, '\n');
	for (long long i = 1; i <= length; i++) {
		if (i > 1) {
			put_char(w, ',');
			if (w.pretty)
				put_char(w, '\n');
		}
		if (w.pretty)
			put_indent(w, level + 1);
		lua_rawgeti(L, idx, static_cast<int>(i));
		put_value(w, lua_gettop(L), level + 1);
		lua_pop(L, 1);
		if (w.failed || w.too_deep)
			return;
	}
	if (w.pretty) {
		if (length > 0)
			put_char(w, '\n');
		put_indent(w, level);
	}
	put_char(w, ']');
}

bool add_member(writer &w, const member &m)
{
	scratch &s = *w.s;
	if (w.members == s.members_room) {
		size_t room = s.members_room ? s.members_room * 2 : 64;
		auto members = static_cast<member *>(realloc(s.members, room * sizeof(member)));
		if (!members) {
			w.failed = true;
			return false;
		}
		s.members = members;
		s.members_room = room;
	}
	s.members[w.members++] = m;
	return true;
}

uint64_t name_hash(const char *s, size_t n)
{
	uint64_t h = 0xcbf29ce484222325ull;
	for (size_t i = 0; i < n; i++)
		h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ull;
	return h;
}

// An object whose names may repeat (a number key, or a name cut at NUL):
// each name appears once, where it first came, with the value it came
// with last, as a json-c object replaces the value of a name it holds.
// Names compare as written, since escaping keeps distinct names apart.
// The members lie in the text from body on; they are written again there.
void merge_members(writer &w, size_t first, size_t body, int level)
{
	const member *m = w.s->members + first;
	size_t n = w.members - first;
	size_t room = 16;
	while (room < 2 * n)
		room *= 2;
	auto slots = static_cast<size_t *>(malloc(room * sizeof(size_t)));
	auto winner = static_cast<size_t *>(malloc(n * sizeof(size_t)));
	auto out = static_cast<char *>(malloc(w.len - body));
	if (!slots || !winner || !out) {
		free(slots);
		free(winner);
		free(out);
		w.failed = true;
		return;
	}
	const char *text = w.s->text;
	constexpr size_t empty = SIZE_MAX;
	memset(slots, 0xff, room * sizeof(size_t));
	for (size_t i = 0; i < n; i++) {
		winner[i] = empty; // not a name's first member
		size_t len = m[i].name_end - m[i].name;
		size_t slot = name_hash(text + m[i].name, len) & (room - 1);
		for (;; slot = (slot + 1) & (room - 1)) {
			size_t j = slots[slot];
			if (j == empty) {
				slots[slot] = i;
				winner[i] = i;
				break;
			}
			if (m[j].name_end - m[j].name == len &&
			    memcmp(text + m[j].name, text + m[i].name, len) == 0) {
				winner[j] = i;
				break;
			}
		}
	}
	size_t len = 0;
	bool had = false;
	for (size_t i = 0; i < n; i++) {
		if (winner[i] == empty)
			continue;
		if (had) {
			out[len++] = ',';
			if (w.pretty)
				out[len++] = '\n';
		}
		had = true;
		if (w.pretty) {
			memset(out + len, ' ', 2 * static_cast<size_t>(level + 1));
			len += 2 * static_cast<size_t>(level + 1);
		}
		out[len++] = '"';
		memcpy(out + len, text + m[i].name, m[i].name_end - m[i].name);
		len += m[i].name_end - m[i].name;
		out[len++] = '"';
		out[len++] = ':';
		if (w.pretty)
			out[len++] = ' ';
		const member &v = m[winner[i]];
		memcpy(out + len, text + v.value, v.value_end - v.value);
		len += v.value_end - v.value;
	}
	memcpy(w.s->text + body, out, len);
	w.len = body + len;
	free(slots);
	free(winner);
	free(out);
}

void put_object(writer &w, int idx, int level)
{
	lua_State *L = w.L;
	put_char(w, '{');
	if (w.pretty)
		put_char(w, '\n');
	size_t first = w.members;
	size_t body = w.len;
	// While every name so far was a string without NUL, the names are
	// distinct; a number key can repeat a string key ("1" and 1), and a
	// NUL cuts a name short.
	bool distinct = true;
	bool had = false;
	lua_pushnil(L);
	while (lua_next(L, idx)) {
		char num[64];
		const char *name;
		size_t len;
		int type = lua_type(L, -2);
		if (type == LUA_TSTRING) {
			name = lua_tolstring(L, -2, &len);
			if (auto nul = static_cast<const char *>(memchr(name, 0, len))) {
				len = static_cast<size_t>(nul - name);
				distinct = false;
			}
		} else if (type == LUA_TNUMBER) {
			len = number_key(lua_tonumber(L, -2), num);
			name = num;
			distinct = false;
		} else {
			lua_pop(L, 1);
			continue;
		}
		if (had) {
			put_char(w, ',');
			if (w.pretty)
				put_char(w, '\n');
		}
		had = true;
		if (w.pretty)
			put_indent(w, level + 1);
		member m;
		put_char(w, '"');
		m.name = w.len;
		put_escaped(w, name, len);
		m.name_end = w.len;
		put(w, w.pretty ? "\": " : "\":", w.pretty ? 3 : 2);
		m.value = w.len;
		put_value(w, lua_gettop(L), level + 1);
		m.value_end = w.len;
		lua_pop(L, 1);
		if (w.failed || w.too_deep || !add_member(w, m)) {
			lua_pop(L, 1);
			w.members = first;
			return;
		}
	}
	if (!distinct)
		merge_members(w, first, body, level);
	w.members = first;
	if (w.pretty) {
		if (had)
			put_char(w, '\n');
		put_indent(w, level);
	}
	put_char(w, '}');
}

void put_table(writer &w, int idx, int level)
{
	if (w.too_deep || w.depth >= max_depth) {
		w.too_deep = true;
		return;
	}
	// Room for the traversal's key and value and the next level's slot.
	if (!seen_add(w.seen, lua_topointer(w.L, idx)) || !lua_checkstack(w.L, 4)) {
		put(w, "null", 4);
		return;
	}
	w.depth++;
	long long length = array_length(w.L, idx);
	if (length >= 0)
		put_array(w, idx, length, level);
	else
		put_object(w, idx, level);
	w.depth--;
}

void put_value(writer &w, int idx, int level)
{
	lua_State *L = w.L;
	switch (lua_type(L, idx)) {
	case LUA_TBOOLEAN:
		if (lua_toboolean(L, idx))
			put(w, "true", 4);
		else
			put(w, "false", 5);
		return;
	case LUA_TNUMBER: {
		lua_Number n = lua_tonumber(L, idx);
		if (is_int32(n))
			put_int(w, static_cast<int32_t>(n));
		else if (!std::isfinite(n))
			// JSON has no text for NaN or the infinities.
			put(w, "null", 4);
		else
			put_double(w, n);
		return;
	}
	case LUA_TSTRING: {
		size_t len;
		const char *s = lua_tolstring(L, idx, &len);
		// A string ends at its first NUL, as a C string would.
		if (auto nul = static_cast<const char *>(memchr(s, 0, len)))
			len = static_cast<size_t>(nul - s);
		if (len > INT32_MAX) {
			put(w, "null", 4);
			return;
		}
		put_char(w, '"');
		put_escaped(w, s, len);
		put_char(w, '"');
		return;
	}
	case LUA_TTABLE:
		put_table(w, idx, level);
		return;
	default:
		put(w, "null", 4);
		return;
	}
}

void trim(scratch &s)
{
	if (s.room > keep_room) {
		free(s.text);
		s.text = nullptr;
		s.room = 0;
	}
	if (s.members_room * sizeof(member) > keep_room) {
		free(s.members);
		s.members = nullptr;
		s.members_room = 0;
	}
}

int scratch_gc(lua_State *L)
{
	auto s = static_cast<scratch *>(luaL_checkudata(L, 1, scratch_type));
	free(s->text);
	free(s->members);
	*s = scratch{};
	return 0;
}

} // namespace

void push_writer_scratch(lua_State *L)
{
	auto s = static_cast<scratch *>(lua_newuserdata(L, sizeof(scratch)));
	*s = scratch{};
	if (luaL_newmetatable(L, scratch_type)) {
		lua_pushcfunction(L, scratch_gc);
		lua_setfield(L, -2, "__gc");
	}
	lua_setmetatable(L, -2);
}

void push_lua_text(lua_State *L, int idx, bool pretty)
{
	if (idx < 0 && idx > LUA_REGISTRYINDEX)
		idx = lua_gettop(L) + idx + 1;
	auto s = static_cast<scratch *>(lua_touserdata(L, lua_upvalueindex(1)));
	if (s->busy) {
		// A call within a call has scratch memory of its own.
		push_writer_scratch(L);
		s = static_cast<scratch *>(lua_touserdata(L, -1));
	}
	writer w{};
	w.L = L;
	w.s = s;
	w.pretty = pretty;
	if (!seen_init(w.seen))
		luaL_error(L, "not enough memory");
	put_value(w, idx, 0);
	seen_free(w.seen);
	if (w.too_deep || w.failed) {
		trim(*s);
		if (w.too_deep)
			raise_too_deep(L);
		luaL_error(L, "not enough memory");
	}
	// The scratch stays a userdata's, so a raise here leaks nothing.
	s->busy = true;
	lua_pushlstring(L, s->text ? s->text : "", w.len);
	s->busy = false;
	trim(*s);
}

} // namespace jsonc
