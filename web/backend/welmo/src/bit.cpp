// welmo.bit: bit operations on 52-bit unsigned integers kept in doubles.
#include <math.h>
#include <stdint.h>

#include "welmo.hpp"

namespace welmo
{

static constexpr int value_bits = 52;
static constexpr uint64_t max_value = (uint64_t{1} << value_bits) - 1;

// Numbers outside the 64-bit range would make the conversion undefined:
// NaN gives 0, too large values saturate, negative ones wrap as two's
// complement.
static uint64_t to_u64(lua_State *L, int idx)
{
	lua_Number n = luaL_checknumber(L, idx);
	if (isnan(n))
		return 0;
	if (n >= 18446744073709551616.0)
		return UINT64_MAX;
	if (n < 0) {
		if (n <= -9223372036854775808.0)
			return uint64_t{1} << 63;
		return static_cast<uint64_t>(static_cast<int64_t>(n));
	}
	return static_cast<uint64_t>(n);
}

static int push_u64(lua_State *L, uint64_t v)
{
	lua_pushnumber(L, static_cast<lua_Number>(v));
	return 1;
}

template <typename Op> static int fold(lua_State *L, Op op)
{
	uint64_t v = to_u64(L, 1);
	for (int i = 2, top = lua_gettop(L); i <= top; i++)
		v = op(v, to_u64(L, i));
	return push_u64(L, v);
}

static int bit_bor(lua_State *L)
{
	return fold(L, [](uint64_t a, uint64_t b) { return a | b; });
}
static int bit_band(lua_State *L)
{
	return fold(L, [](uint64_t a, uint64_t b) { return a & b; });
}
static int bit_bxor(lua_State *L)
{
	return fold(L, [](uint64_t a, uint64_t b) { return a ^ b; });
}
static int bit_unset(lua_State *L)
{
	return fold(L, [](uint64_t a, uint64_t b) { return a & ~b; });
}

static int bit_bnot(lua_State *L)
{
	return push_u64(L, ~to_u64(L, 1) & max_value);
}

static int bit_lshift(lua_State *L)
{
	uint64_t v = to_u64(L, 1);
	uint64_t shift = to_u64(L, 2);
	if (v == 0)
		return push_u64(L, 0);
	if (shift >= 64 || (v << shift) >> shift != v || (v << shift) > max_value)
		return luaL_error(L, "arithmetic overflow");
	return push_u64(L, v << shift);
}

static int bit_rshift(lua_State *L)
{
	uint64_t v = to_u64(L, 1);
	uint64_t shift = to_u64(L, 2);
	return push_u64(L, shift >= 64 ? 0 : v >> shift);
}

// An arithmetic shift keeps the sign of the 64-bit value, so the result is
// read back as signed.
static int bit_arshift(lua_State *L)
{
	auto v = static_cast<int64_t>(to_u64(L, 1));
	uint64_t shift = to_u64(L, 2);
	int64_t r = shift >= 64 ? (v < 0 ? -1 : 0) : v >> shift;
	lua_pushnumber(L, static_cast<lua_Number>(r));
	return 1;
}

static int bit_div(lua_State *L)
{
	uint64_t v = to_u64(L, 1);
	for (int i = 2, top = lua_gettop(L); i <= top; i++) {
		uint64_t d = to_u64(L, i);
		if (d == 0)
			return luaL_argerror(L, i, "division by zero");
		v /= d;
	}
	return push_u64(L, v);
}

static int bit_check(lua_State *L)
{
	uint64_t v = to_u64(L, 1);
	uint64_t bits = to_u64(L, 2);
	lua_pushboolean(L, (v & bits) == bits);
	return 1;
}

static int bit_cast(lua_State *L)
{
	return push_u64(L, to_u64(L, 1) & max_value);
}

// The byte order of a 32-bit word reversed; higher bits play no part.
static int bit_bswap(lua_State *L)
{
	uint64_t n = to_u64(L, 1);
	uint64_t r =
	        ((n >> 24) & 0xff) | ((n >> 8) & 0xff00) | ((n & 0xff00) << 8) | ((n & 0xff) << 24);
	return push_u64(L, r);
}

static const luaL_Reg functions[] = {
        {"bor", bit_bor},       {"set", bit_bor},       {"band", bit_band},
        {"bxor", bit_bxor},     {"unset", bit_unset},   {"bnot", bit_bnot},
        {"lshift", bit_lshift}, {"rshift", bit_rshift}, {"arshift", bit_arshift},
        {"div", bit_div},       {"check", bit_check},   {"cast", bit_cast},
        {"tobit", bit_cast},    {"bswap", bit_bswap},   {nullptr, nullptr}};

void open_bit(lua_State *L)
{
	set_functions(L, functions);
	lua_pushinteger(L, value_bits);
	lua_setfield(L, -2, "bits");
	lua_pushnumber(L, static_cast<lua_Number>(max_value));
	lua_setfield(L, -2, "max");
}

} // namespace welmo
