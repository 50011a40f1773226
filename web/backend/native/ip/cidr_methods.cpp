// Methods of the address object "yuvo.ip.cidr".
#include "ip.hpp"

#include <cstring>

namespace ip
{
namespace
{

cidr self(lua_State *L)
{
	return check_operand(L, 1, 0);
}

int push_bool(lua_State *L, bool v)
{
	lua_pushboolean(L, v);
	return 1;
}

int l_is4(lua_State *L)
{
	return push_bool(L, self(L).family == family_ipv4);
}

int l_is4rfc1918(lua_State *L)
{
	cidr c = self(L);
	const uint8_t *a = c.address;
	return push_bool(L, c.family == family_ipv4 &&
	                            (a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
	                             (a[0] == 192 && a[1] == 168)));
}

int l_is4linklocal(lua_State *L)
{
	cidr c = self(L);
	return push_bool(L, c.family == family_ipv4 && c.address[0] == 169 && c.address[1] == 254);
}

int l_is6(lua_State *L)
{
	return push_bool(L, self(L).family == family_ipv6);
}

int l_is6linklocal(lua_State *L)
{
	cidr c = self(L);
	return push_bool(L, c.family == family_ipv6 && c.address[0] == 0xfe &&
	                            (c.address[1] & 0xc0) == 0x80);
}

bool is_mapped4(const cidr &c)
{
	static const uint8_t head[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
	return c.family == family_ipv6 && memcmp(c.address, head, sizeof(head)) == 0;
}

int l_is6mapped4(lua_State *L)
{
	return push_bool(L, is_mapped4(self(L)));
}

int l_ismac(lua_State *L)
{
	return push_bool(L, self(L).family == family_mac);
}

int l_ismaclocal(lua_State *L)
{
	cidr c = self(L);
	return push_bool(L, c.family == family_mac && (c.address[0] & 0x02));
}

int l_ismacmcast(lua_State *L)
{
	cidr c = self(L);
	return push_bool(L, c.family == family_mac && (c.address[0] & 0x01));
}

int compare_args(lua_State *L)
{
	cidr a = self(L);
	cidr b = check_operand(L, 2, 0);
	return compare(a, b);
}

int l_lower(lua_State *L)
{
	return push_bool(L, compare_args(L) < 0);
}

int l_higher(lua_State *L)
{
	return push_bool(L, compare_args(L) > 0);
}

int l_equal(lua_State *L)
{
	return push_bool(L, compare_args(L) == 0);
}

int l_le(lua_State *L)
{
	return push_bool(L, compare_args(L) <= 0);
}

int l_prefix(lua_State *L)
{
	cidr c = self(L);
	if (!lua_isnoneornil(L, 2)) {
		c.bits = static_cast<int16_t>(check_prefix(L, 2, c));
		if (cidr *own = to_cidr(L, 1))
			own->bits = c.bits;
	}
	lua_pushinteger(L, c.bits);
	return 1;
}

int l_network(lua_State *L)
{
	cidr c = self(L);
	int bits = check_prefix(L, 2, c);
	apply_mask(c, bits, false);
	c.bits = static_cast<int16_t>(family_max(c.family));
	push_cidr(L, c);
	return 1;
}

int l_host(lua_State *L)
{
	cidr c = self(L);
	c.bits = static_cast<int16_t>(family_max(c.family));
	push_cidr(L, c);
	return 1;
}

int l_mask(lua_State *L)
{
	cidr c = self(L);
	int bits = check_prefix(L, 2, c);
	cidr m{};
	m.family = c.family;
	memset(m.address, 0xff, static_cast<size_t>(family_len(c.family)));
	apply_mask(m, bits, false);
	m.bits = static_cast<int16_t>(family_max(c.family));
	push_cidr(L, m);
	return 1;
}

int l_broadcast(lua_State *L)
{
	cidr c = self(L);
	if (c.family != family_ipv4)
		return 0;
	int bits = check_prefix(L, 2, c);
	apply_mask(c, bits, true);
	c.bits = 32;
	push_cidr(L, c);
	return 1;
}

int l_mapped4(lua_State *L)
{
	cidr c = self(L);
	if (!is_mapped4(c))
		return 0;
	cidr r{};
	r.family = family_ipv4;
	memcpy(r.address, c.address + 12, 4);
	r.bits = c.bits <= 32 ? c.bits : 32;
	push_cidr(L, r);
	return 1;
}

int l_unscoped(lua_State *L)
{
	cidr c = self(L);
	if (c.family != family_ipv6)
		return 0;
	c.scope = 0;
	push_cidr(L, c);
	return 1;
}

int l_tomac(lua_State *L)
{
	static const uint8_t head[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
	cidr c = self(L);
	const uint8_t *a = c.address;
	if (c.family != family_ipv6 || memcmp(a, head, sizeof(head)) != 0 || a[11] != 0xff ||
	    a[12] != 0xfe)
		return 0;
	cidr m{};
	m.family = family_mac;
	uint8_t mac[6] = {static_cast<uint8_t>(a[8] ^ 0x02), a[9], a[10], a[13], a[14], a[15]};
	memcpy(m.address, mac, sizeof(mac));
	m.bits = 48;
	push_cidr(L, m);
	return 1;
}

int l_tolinklocal(lua_State *L)
{
	cidr c = self(L);
	if (c.family != family_mac)
		return 0;
	const uint8_t *m = c.address;
	cidr r{};
	r.family = family_ipv6;
	uint8_t a[16] = {
	        0xfe, 0x80, 0,    0,    0,    0,    0,   0, static_cast<uint8_t>(m[0] ^ 0x02),
	        m[1], m[2], 0xff, 0xfe, m[3], m[4], m[5]};
	memcpy(r.address, a, sizeof(a));
	r.scope = c.scope;
	r.bits = 128;
	push_cidr(L, r);
	return 1;
}

int l_contains(lua_State *L)
{
	cidr a = self(L);
	cidr b = check_operand(L, 2, 0);
	bool in = a.family == b.family && b.bits >= a.bits;
	if (in) {
		apply_mask(a, a.bits, false);
		apply_mask(b, a.bits, false);
		in = compare(a, b) == 0;
	}
	return push_bool(L, in);
}

int arith(lua_State *L, bool (*op)(cidr &, const cidr &))
{
	cidr a = self(L);
	cidr b = check_operand(L, 2, a.family);
	bool in_place = lua_type(L, 3) == LUA_TBOOLEAN && lua_toboolean(L, 3);
	bool ok = op(a, b);
	if (in_place) {
		if (cidr *own = to_cidr(L, 1))
			*own = a;
		return push_bool(L, ok);
	}
	push_cidr(L, a);
	return 1;
}

int l_add(lua_State *L)
{
	return arith(L, add);
}

int l_sub(lua_State *L)
{
	return arith(L, sub);
}

int l_minhost(lua_State *L)
{
	push_cidr(L, min_host(self(L)));
	return 1;
}

int l_maxhost(lua_State *L)
{
	push_cidr(L, max_host(self(L)));
	return 1;
}

int l_string(lua_State *L)
{
	char buf[text_size];
	format(self(L), buf);
	lua_pushstring(L, buf);
	return 1;
}

// Address objects hold nothing to release.
int l_gc(lua_State *)
{
	return 0;
}

const luaL_Reg methods[] = {
        {"is4", l_is4},
        {"is4rfc1918", l_is4rfc1918},
        {"is4linklocal", l_is4linklocal},
        {"is6", l_is6},
        {"is6linklocal", l_is6linklocal},
        {"is6mapped4", l_is6mapped4},
        {"ismac", l_ismac},
        {"ismaclocal", l_ismaclocal},
        {"ismacmcast", l_ismacmcast},
        {"lower", l_lower},
        {"higher", l_higher},
        {"equal", l_equal},
        {"prefix", l_prefix},
        {"network", l_network},
        {"host", l_host},
        {"mask", l_mask},
        {"broadcast", l_broadcast},
        {"mapped4", l_mapped4},
        {"unscoped", l_unscoped},
        {"tomac", l_tomac},
        {"tolinklocal", l_tolinklocal},
        {"contains", l_contains},
        {"add", l_add},
        {"sub", l_sub},
        {"minhost", l_minhost},
        {"maxhost", l_maxhost},
        {"string", l_string},
        {"__lt", l_lower},
        {"__le", l_le},
        {"__eq", l_equal},
        {"__add", l_add},
        {"__sub", l_sub},
        {"__tostring", l_string},
        {nullptr, nullptr},
};

} // namespace

void register_cidr(lua_State *L)
{
	luaL_newmetatable(L, cidr_type);
	luaL_register(L, nullptr, methods);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	// __gc is looked up in the metatable's own index rather than stored
	// in it: Lua 5.1 makes every object whose metatable holds a __gc
	// wait for a finaliser call and a second collection, which a dump of
	// tens of thousands of routes pays for in full. Callers still find
	// the method that does nothing.
	lua_createtable(L, 0, 1);
	lua_createtable(L, 0, 1);
	lua_pushcfunction(L, l_gc);
	lua_setfield(L, -2, "__gc");
	lua_setfield(L, -2, "__index");
	lua_setmetatable(L, -2);
	keep_cidr_metatable(L);
	lua_pop(L, 1);
}

} // namespace ip
