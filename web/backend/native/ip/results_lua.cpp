// Result tables of routes, neighbours and links.
#include "query.hpp"

#include <unistd.h>

#include <cstring>

namespace ip
{
namespace
{

void set_number(lua_State *L, const char *key, lua_Number v)
{
	lua_pushnumber(L, v);
	lua_setfield(L, -2, key);
}

void set_bool(lua_State *L, const char *key, bool v)
{
	lua_pushboolean(L, v);
	lua_setfield(L, -2, key);
}

void set_name(lua_State *L, const char *key, name_cache &names, int index)
{
	if (!index)
		return;
	const char *name = interface_name(names, index);
	if (!name)
		return;
	lua_pushstring(L, name);
	lua_setfield(L, -2, key);
}

void set_address(lua_State *L, const char *key, uint16_t family, const uint8_t *addr, int bits)
{
	cidr c{};
	c.family = family;
	memcpy(c.address, addr, static_cast<size_t>(family_len(family)));
	c.bits = static_cast<int16_t>(bits);
	push_cidr(L, c);
	lua_setfield(L, -2, key);
}

int short_family(uint8_t family)
{
	return family == family_ipv4 ? 4 : 6;
}

} // namespace

const char *interface_name(name_cache &c, int index)
{
	for (int i = 0; i < 8; i++)
		if (c.known[i] && c.index[i] == index)
			return c.name[i][0] ? c.name[i] : nullptr;
	int slot = c.next;
	c.next = (c.next + 1) % 8;
	c.known[slot] = true;
	c.index[slot] = index;
	if (!if_indextoname(static_cast<unsigned>(index), c.name[slot]))
		c.name[slot][0] = '\0';
	return c.name[slot][0] ? c.name[slot] : nullptr;
}

long clock_ticks()
{
	static long ticks;
	if (!ticks) {
		ticks = sysconf(_SC_CLK_TCK);
		if (ticks <= 0)
			ticks = 100;
	}
	return ticks;
}

void push_route(lua_State *L, const route_entry &e, name_cache &names)
{
	static const uint8_t zero[16] = {};
	int max = family_max(e.family);
	// Room for exactly the fields set below: a route table of a dump is
	// one of thousands, and Lua rounds the room up to a power of two.
	bool expires = e.family == family_ipv6 && e.has_cache && e.expires;
	int fields = 6 + e.has_gw + e.has_src + (e.iif != 0) + (e.oif != 0) + e.has_prefsrc +
	             e.has_metric + expires + (expires && e.error);
	lua_createtable(L, 0, fields);
	set_number(L, "type", e.type);
	set_number(L, "family", short_family(e.family));
	set_address(L, "dest", e.family, e.has_dst ? e.dst : zero, e.dst_len);
	if (e.has_gw)
		set_address(L, "gw", e.family, e.gw, max);
	if (e.has_src)
		set_address(L, "from", e.family, e.src, e.src_len);
	set_name(L, "iif", names, static_cast<int>(e.iif));
	set_name(L, "dev", names, static_cast<int>(e.oif));
	set_number(L, "table", e.table);
	set_number(L, "proto", e.proto);
	set_number(L, "scope", e.scope);
	if (e.has_prefsrc)
		set_address(L, "src", e.family, e.prefsrc, max);
	if (e.has_metric)
		set_number(L, "metric", e.metric);
	if (expires) {
		set_number(L, "expires", e.expires / clock_ticks());
		if (e.error)
			set_number(L, "error", e.error);
	}
}

void push_neigh(lua_State *L, const neigh_entry &e, name_cache &names)
{
	static const struct {
		const char *name;
		uint16_t bit;
	} states[] = {
	        {"incomplete", 0x01}, {"reachable", 0x02}, {"stale", 0x04}, {"delay", 0x08},
	        {"probe", 0x10},      {"failed", 0x20},    {"noarp", 0x40}, {"permanent", 0x80},
	};
	lua_createtable(L, 0, 14);
	set_number(L, "family", short_family(e.family));
	set_name(L, "dev", names, e.ifindex);
	set_bool(L, "router", e.flags & 0x80);
	set_bool(L, "proxy", e.flags & 0x08);
	for (const auto &s : states)
		set_bool(L, s.name, e.state & s.bit);
	if (e.has_dst)
		set_address(L, "dest", e.family, e.dst, family_max(e.family));
	if (e.has_lladdr)
		set_address(L, "mac", family_mac, e.lladdr, 48);
}

void push_link(lua_State *L, const link_entry &e, name_cache &names)
{
	// Running, not administratively up: a port without carrier is down.
	set_bool(L, "up", e.flags & 0x40);
	set_number(L, "type", e.type);
	set_name(L, "name", names, e.index);
	if (e.has_mtu)
		set_number(L, "mtu", e.mtu);
	if (e.has_qlen)
		set_number(L, "qlen", e.qlen);
	if (e.has_master)
		set_name(L, "master", names, static_cast<int>(e.master));
	if (e.has_mac)
		set_address(L, "mac", family_mac, e.mac, 48);
}

} // namespace ip
