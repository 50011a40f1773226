// welmo.bin: hexadecimal, Base64 and CRC-32.
#include <errno.h>
#include <libsarn/hex.h>
#include <stdint.h>
#include <stdlib.h>

#include "welmo.hpp"

namespace welmo
{

static void release_buffer(void *p)
{
	free(p);
}

// An output buffer owned by a holder on the stack.
static char *new_buffer(lua_State *L, size_t size)
{
	holder *h = new_holder(L, release_buffer);
	h->ptr = malloc(size ? size : 1);
	if (!h->ptr)
		luaL_error(L, "out of memory");
	return static_cast<char *>(h->ptr);
}

static int bin_hexlify(lua_State *L)
{
	size_t len;
	const auto *in = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 1, &len));
	if (len == 0) {
		lua_pushvalue(L, 1);
		return 1;
	}
	if (len > SIZE_MAX / 2)
		return luaL_error(L, "size overflow");
	char *out = new_buffer(L, len * 2);
	static const char digits[] = "0123456789abcdef";
	for (size_t i = 0; i < len; i++) {
		out[2 * i] = digits[in[i] >> 4];
		out[2 * i + 1] = digits[in[i] & 15];
	}
	lua_pushlstring(L, out, len * 2);
	return 1;
}

static int bin_unhexlify(lua_State *L)
{
	size_t len;
	const auto *in = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 1, &len));
	if (len == 0) {
		lua_pushvalue(L, 1);
		return 1;
	}
	if (len % 2)
		return push_error(L, EINVAL);
	char *out = new_buffer(L, len / 2);
	for (size_t i = 0; i < len; i += 2) {
		int hi = hex_digit_value(in[i]), lo = hex_digit_value(in[i + 1]);
		if (hi < 0 || lo < 0)
			return push_error(L, EINVAL);
		out[i / 2] = static_cast<char>(hi << 4 | lo);
	}
	lua_pushlstring(L, out, len / 2);
	return 1;
}

static const char b64_alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static int bin_b64encode(lua_State *L)
{
	size_t len;
	const auto *in = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 1, &len));
	if (len == 0) {
		lua_pushvalue(L, 1);
		return 1;
	}
	if (len > (SIZE_MAX / 4 - 1) * 3)
		return luaL_error(L, "size overflow");
	size_t out_len = (len + 2) / 3 * 4;
	char *out = new_buffer(L, out_len);
	size_t o = 0;
	for (size_t i = 0; i < len; i += 3) {
		uint32_t v = static_cast<uint32_t>(in[i]) << 16;
		if (i + 1 < len)
			v |= static_cast<uint32_t>(in[i + 1]) << 8;
		if (i + 2 < len)
			v |= in[i + 2];
		out[o++] = b64_alphabet[v >> 18 & 63];
		out[o++] = b64_alphabet[v >> 12 & 63];
		out[o++] = i + 1 < len ? b64_alphabet[v >> 6 & 63] : '=';
		out[o++] = i + 2 < len ? b64_alphabet[v & 63] : '=';
	}
	lua_pushlstring(L, out, out_len);
	return 1;
}

static int b64_value(unsigned char c)
{
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+')
		return 62;
	if (c == '/')
		return 63;
	return -1;
}

static int bin_b64decode(lua_State *L)
{
	size_t len;
	const auto *in = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 1, &len));
	if (len == 0) {
		lua_pushvalue(L, 1);
		return 1;
	}
	if (len % 4)
		return push_error(L, EINVAL);
	// Padding only at the very end: one or two "=".
	size_t pad = in[len - 1] == '=' ? (in[len - 2] == '=' ? 2 : 1) : 0;
	char *out = new_buffer(L, len / 4 * 3);
	size_t o = 0;
	for (size_t i = 0; i < len; i += 4) {
		uint32_t v = 0;
		for (size_t k = 0; k < 4; k++) {
			int d = i + k >= len - pad ? 0 : b64_value(in[i + k]);
			if (d < 0)
				return push_error(L, EINVAL);
			v = v << 6 | static_cast<uint32_t>(d);
		}
		out[o++] = static_cast<char>(v >> 16);
		out[o++] = static_cast<char>(v >> 8);
		out[o++] = static_cast<char>(v);
	}
	lua_pushlstring(L, out, o - pad);
	return 1;
}

static uint32_t crc_table[256];

static void build_crc_table()
{
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c = i;
		for (int k = 0; k < 8; k++)
			c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
		crc_table[i] = c;
	}
}

// The checksum is returned as a signed 32-bit number; a previous value is
// accepted in either form.
static int bin_crc32(lua_State *L)
{
	size_t len;
	const auto *in = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 1, &len));
	lua_Number prev = luaL_optnumber(L, 2, 0);
	uint32_t crc = 0;
	if (prev >= -2147483648.0 && prev < 4294967296.0)
		crc = static_cast<uint32_t>(static_cast<int64_t>(prev));
	crc = ~crc;
	for (size_t i = 0; i < len; i++)
		crc = crc_table[(crc ^ in[i]) & 0xff] ^ (crc >> 8);
	crc = ~crc;
	lua_pushinteger(L, static_cast<int32_t>(crc));
	return 1;
}

static const luaL_Reg functions[] = {{"hexlify", bin_hexlify},     {"unhexlify", bin_unhexlify},
                                     {"b64encode", bin_b64encode}, {"b64decode", bin_b64decode},
                                     {"crc32", bin_crc32},         {nullptr, nullptr}};

void open_bin(lua_State *L)
{
	build_crc_table();
	set_functions(L, functions);
}

} // namespace welmo
