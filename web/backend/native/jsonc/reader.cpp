// Whole JSON text to Lua values in one pass, without a json-c tree. It
// takes plain JSON only, and gives the very tables the tree would (same
// values, same sizes at creation, members set in the same order); at
// anything else (json-c's laxer forms, errors, repeated names, numbers it
// cannot convert the same way, nesting near json-c's limit) it gives up
// and the tree decides.
#include "jsonc.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libsarn/hex.h>
#include <locale.h>

namespace jsonc
{
namespace
{

// Deeper texts go to the tree, which knows where its limit lies.
constexpr int direct_depth = 30;
// Values of an open array (or names and values of an open object) kept on
// the stack before they move to a spill table.
constexpr int pending_max = 64;

struct reader {
	lua_State *L;
	const char *p;
	const char *end;
	int scratch; // stack slot of the decoding buffer (a userdata) or nil
	char *buf;
	size_t buf_room;
	int names; // stack slot of the names of open objects (a userdata) or nil
	const char **name_list;
	size_t names_used;
	size_t names_room;
};

enum class got { value, null, fail };

inline void skip_space(reader &r)
{
	while (r.p < r.end && (*r.p == ' ' || *r.p == '\n' || *r.p == '\r' || *r.p == '\t'))
		r.p++;
}

// A buffer of at least n bytes, kept in a userdata on the stack.
char *buffer(reader &r, size_t n)
{
	if (r.buf_room >= n)
		return r.buf;
	size_t room = r.buf_room ? r.buf_room : 256;
	while (room < n)
		room *= 2;
	r.buf = static_cast<char *>(lua_newuserdata(r.L, room));
	r.buf_room = room;
	lua_replace(r.L, r.scratch);
	return r.buf;
}

bool remember_name(reader &r, const char *name)
{
	if (r.names_used == r.names_room) {
		size_t room = r.names_room ? r.names_room * 2 : 256;
		auto list = static_cast<const char **>(
		        lua_newuserdata(r.L, room * sizeof(const char *)));
		if (r.names_used)
			memcpy(list, r.name_list, r.names_used * sizeof(*list));
		lua_replace(r.L, r.names);
		r.name_list = list;
		r.names_room = room;
	}
	r.name_list[r.names_used++] = name;
	return true;
}

// The four hex digits at s, or -1.
long hex4(const char *s)
{
	long v = 0;
	for (int i = 0; i < 4; i++) {
		int d = hex_digit_value(s[i]);
		if (d < 0)
			return -1;
		v = v * 16 + d;
	}
	return v;
}

char *put_utf8(char *o, unsigned long c)
{
	if (c < 0x80) {
		*o++ = static_cast<char>(c);
	} else if (c < 0x800) {
		*o++ = static_cast<char>(0xc0 | (c >> 6));
		*o++ = static_cast<char>(0x80 | (c & 0x3f));
	} else if (c < 0x10000) {
		*o++ = static_cast<char>(0xe0 | (c >> 12));
		*o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
		*o++ = static_cast<char>(0x80 | (c & 0x3f));
	} else {
		*o++ = static_cast<char>(0xf0 | (c >> 18));
		*o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
		*o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
		*o++ = static_cast<char>(0x80 | (c & 0x3f));
	}
	return o;
}

// Decodes the escaped string between s and e (no quotes) into o; returns
// the end of the decoded bytes, or null for an escape left to the tree:
// an unknown one, \u0000 and any surrogate but a well-formed pair.
char *decode(const char *s, const char *e, char *o)
{
	while (s < e) {
		if (*s != '\\') {
			*o++ = *s++;
			continue;
		}
		s++;
		switch (*s++) {
		case '"':
			*o++ = '"';
			break;
		case '\\':
			*o++ = '\\';
			break;
		case '/':
			*o++ = '/';
			break;
		case 'b':
			*o++ = '\b';
			break;
		case 'f':
			*o++ = '\f';
			break;
		case 'n':
			*o++ = '\n';
			break;
		case 'r':
			*o++ = '\r';
			break;
		case 't':
			*o++ = '\t';
			break;
		case 'u': {
			if (e - s < 4)
				return nullptr;
			long c = hex4(s);
			s += 4;
			if (c <= 0 || (c >= 0xdc00 && c <= 0xdfff))
				return nullptr;
			if (c >= 0xd800 && c <= 0xdbff) {
				if (e - s < 6 || s[0] != '\\' || s[1] != 'u')
					return nullptr;
				long low = hex4(s + 2);
				if (low < 0xdc00 || low > 0xdfff)
					return nullptr;
				s += 6;
				c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
			}
			o = put_utf8(o, static_cast<unsigned long>(c));
			break;
		}
		default:
			return nullptr;
		}
	}
	return o;
}

// Bytes that end a run of plain string bytes: the quote, the backslash
// and the control characters (which the tree takes, but not JSON).
constexpr std::array<bool, 256> string_stop = [] {
	std::array<bool, 256> t{};
	for (int c = 0; c < 0x20; c++)
		t[c] = true;
	t['"'] = true;
	t['\\'] = true;
	return t;
}();

// Pushes the string whose opening quote is at r.p.
bool read_string(reader &r)
{
	const char *start = ++r.p;
	const char *s = start;
	bool escaped = false;
	for (;;) {
		while (s < r.end && !string_stop[static_cast<unsigned char>(*s)])
			s++;
		if (s >= r.end)
			return false;
		if (*s == '"')
			break;
		if (*s != '\\')
			return false;
		// The escaped character is checked when decoding; here it is
		// only kept from ending the string.
		if (r.end - s < 2)
			return false;
		escaped = true;
		s += 2;
	}
	r.p = s + 1;
	if (!escaped) {
		lua_pushlstring(r.L, start, static_cast<size_t>(s - start));
		return true;
	}
	// Decoded text is never longer than its escaped form.
	char *o = buffer(r, static_cast<size_t>(s - start));
	char *o_end = decode(start, s, o);
	if (!o_end)
		return false;
	lua_pushlstring(r.L, o, static_cast<size_t>(o_end - o));
	return true;
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number at r.p. Integers the way the tree takes them (a 64-bit
// integer, then a Lua number); others correctly rounded, as strtod does.
bool read_number(reader &r)
{
	const char *start = r.p;
	const char *s = r.p;
	bool negative = *s == '-';
	if (negative)
		s++;
	if (s >= r.end || !is_digit(*s))
		return false;
	// A leading zero is one digit on its own.
	if (*s == '0' && s + 1 < r.end && is_digit(s[1]))
		return false;
	uint64_t mantissa = 0;
	int digits = 0; // significant digits in mantissa
	int scale = 0;  // power of ten the mantissa is multiplied by
	for (; s < r.end && is_digit(*s); s++) {
		if (digits < 19) {
			mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
			if (mantissa)
				digits++;
		} else {
			digits++;
		}
	}
	bool is_double = false;
	if (s < r.end && *s == '.') {
		is_double = true;
		s++;
		if (s >= r.end || !is_digit(*s))
			return false;
		for (; s < r.end && is_digit(*s); s++) {
			if (digits < 19) {
				mantissa = mantissa * 10 + static_cast<unsigned>(*s - '0');
				if (mantissa)
					digits++;
				scale--;
			} else {
				digits++;
			}
		}
	}
	if (s < r.end && (*s == 'e' || *s == 'E')) {
		is_double = true;
		s++;
		bool minus = false;
		if (s < r.end && (*s == '+' || *s == '-'))
			minus = *s++ == '-';
		if (s >= r.end || !is_digit(*s))
			return false;
		int exponent = 0;
		for (; s < r.end && is_digit(*s); s++)
			if (exponent < 100000)
				exponent = exponent * 10 + (*s - '0');
		scale += minus ? -exponent : exponent;
	}
	r.p = s;
	if (!is_double) {
		// Up to 18 digits fit a signed 64-bit integer.
		if (digits > 18)
			return false;
		auto v = static_cast<int64_t>(mantissa);
		lua_pushnumber(r.L, static_cast<lua_Number>(negative ? -v : v));
		return true;
	}
	double d;
	if (digits <= 15 && scale >= -22 && scale <= 22) {
		// Both the mantissa and the power are exact doubles, so one
		// rounding gives the correctly rounded value.
		d = static_cast<double>(mantissa);
		d = scale < 0 ? d / exact_powers[-scale] : d * exact_powers[scale];
		if (negative)
			d = -d;
	} else {
		static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
		if (!c_locale)
			return false;
		errno = 0;
		char *stop;
		// Lua strings end in a NUL, and the number ends before s.
		d = strtod_l(start, &stop, c_locale);
		if (stop != s || errno == ERANGE)
			return false;
	}
	lua_pushnumber(r.L, d);
	return true;
}

bool literal(reader &r, const char *word, size_t n)
{
	if (static_cast<size_t>(r.end - r.p) < n || memcmp(r.p, word, n) != 0)
		return false;
	r.p += n;
	return true;
}

got read_value(reader &r, int depth);

// The values of an open array or object lie on the stack above base, the
// spill table (or nil) at base; this many of them were spilled.
struct pending {
	int base;
	int spilled;
};

// Moves the values above the spill slot into the spill table.
void spill(reader &r, pending &q)
{
	lua_State *L = r.L;
	int n = lua_gettop(L) - q.base;
	if (lua_isnil(L, q.base)) {
		lua_createtable(L, 4 * pending_max, 0);
		lua_replace(L, q.base);
	}
	for (int i = n; i >= 1; i--)
		lua_rawseti(L, q.base, q.spilled + i);
	q.spilled += n;
}

// Makes the table of an array of n elements or an object of n members,
// from pairs of name and value when per is 2; leaves it at base.
void collect(reader &r, pending &q, int per, int n)
{
	lua_State *L = r.L;
	int held = lua_gettop(L) - q.base;
	if (per == 1)
		lua_createtable(L, n, 0);
	else
		lua_createtable(L, 0, n);
	int t = lua_gettop(L);
	if (per == 1) {
		// Nulls are nil elements of the array part, as if left out.
		for (int i = 1; i <= q.spilled; i++) {
			lua_rawgeti(L, q.base, i);
			lua_rawseti(L, t, i);
		}
		for (int i = 1; i <= held; i++) {
			lua_pushvalue(L, q.base + i);
			lua_rawseti(L, t, q.spilled + i);
		}
	} else {
		// A null member has a nil value: setting it would make a key.
		for (int i = 1; i <= q.spilled; i += 2) {
			lua_rawgeti(L, q.base, i + 1);
			if (lua_isnil(L, -1)) {
				lua_pop(L, 1);
				continue;
			}
			lua_rawgeti(L, q.base, i);
			lua_insert(L, -2);
			lua_rawset(L, t);
		}
		for (int i = 1; i <= held; i += 2) {
			if (lua_isnil(L, q.base + i + 1))
				continue;
			lua_pushvalue(L, q.base + i);
			lua_pushvalue(L, q.base + i + 1);
			lua_rawset(L, t);
		}
	}
	lua_replace(L, q.base);
	lua_settop(L, q.base);
}

got read_array(reader &r, int depth)
{
	lua_State *L = r.L;
	r.p++;
	if (depth >= direct_depth || !lua_checkstack(L, pending_max + 8))
		return got::fail;
	lua_pushnil(L);
	pending q{lua_gettop(L), 0};
	int n = 0;
	skip_space(r);
	if (r.p < r.end && *r.p == ']') {
		r.p++;
	} else {
		for (;;) {
			if (lua_gettop(L) - q.base >= pending_max)
				spill(r, q);
			got g = read_value(r, depth + 1);
			if (g == got::fail)
				return got::fail;
			if (g == got::null)
				lua_pushnil(L);
			n++;
			skip_space(r);
			if (r.p >= r.end)
				return got::fail;
			char c = *r.p++;
			if (c == ']')
				break;
			if (c != ',')
				return got::fail;
		}
	}
	collect(r, q, 1, n);
	return got::value;
}

// Whether two of the names from first on are the same string: strings
// are interned, so the same text is the same pointer.
bool names_repeat(reader &r, size_t first)
{
	const char **names = r.name_list + first;
	size_t n = r.names_used - first;
	if (n <= 16) {
		for (size_t i = 1; i < n; i++)
			for (size_t j = 0; j < i; j++)
				if (names[i] == names[j])
					return true;
		return false;
	}
	// The list is done with once the object is complete.
	std::sort(names, names + n);
	return std::adjacent_find(names, names + n) != names + n;
}

got read_object(reader &r, int depth)
{
	lua_State *L = r.L;
	r.p++;
	if (depth >= direct_depth || !lua_checkstack(L, pending_max + 8))
		return got::fail;
	lua_pushnil(L);
	pending q{lua_gettop(L), 0};
	size_t first = r.names_used;
	int n = 0;
	skip_space(r);
	if (r.p < r.end && *r.p == '}') {
		r.p++;
	} else {
		for (;;) {
			if (lua_gettop(L) - q.base >= pending_max)
				spill(r, q);
			if (r.p >= r.end || *r.p != '"' || !read_string(r))
				return got::fail;
			remember_name(r, lua_tostring(L, -1));
			skip_space(r);
			if (r.p >= r.end || *r.p != ':')
				return got::fail;
			r.p++;
			skip_space(r);
			got g = read_value(r, depth + 1);
			if (g == got::fail)
				return got::fail;
			// A null member is left out, but counts for the size; its
			// name stays on the stack, so no other string takes its
			// address while the names are compared.
			if (g == got::null)
				lua_pushnil(L);
			n++;
			skip_space(r);
			if (r.p >= r.end)
				return got::fail;
			char c = *r.p++;
			if (c == '}')
				break;
			if (c != ',')
				return got::fail;
			skip_space(r);
		}
	}
	// A repeated name keeps its first place and its last value in the
	// tree, and a null there takes the member away: left to the tree.
	if (names_repeat(r, first))
		return got::fail;
	r.names_used = first;
	collect(r, q, 2, n);
	return got::value;
}

got read_value(reader &r, int depth)
{
	skip_space(r);
	if (r.p >= r.end)
		return got::fail;
	switch (*r.p) {
	case '{':
		return read_object(r, depth);
	case '[':
		return read_array(r, depth);
	case '"':
		return read_string(r) ? got::value : got::fail;
	case 't':
		if (!literal(r, "true", 4))
			return got::fail;
		lua_pushboolean(r.L, 1);
		return got::value;
	case 'f':
		if (!literal(r, "false", 5))
			return got::fail;
		lua_pushboolean(r.L, 0);
		return got::value;
	case 'n':
		return literal(r, "null", 4) ? got::null : got::fail;
	default:
		return read_number(r) ? got::value : got::fail;
	}
}

} // namespace

bool push_direct(lua_State *L, const char *text, size_t len)
{
	int top = lua_gettop(L);
	if (len > INT32_MAX || !lua_checkstack(L, 8))
		return false;
	lua_pushnil(L);
	lua_pushnil(L);
	reader r{};
	r.L = L;
	r.p = text;
	r.end = text + len;
	r.scratch = top + 1;
	r.names = top + 2;
	got g = read_value(r, 0);
	skip_space(r);
	if (g == got::fail || r.p != r.end) {
		lua_settop(L, top);
		return false;
	}
	if (g == got::null)
		lua_pushnil(L);
	lua_replace(L, top + 1);
	lua_settop(L, top + 1);
	return true;
}

} // namespace jsonc
