// Entry points of the rtnetlink queries. Every exchange with the kernel
// finishes before results reach Lua: a callback that raises, or a push
// that runs out of memory, then unwinds through a protected call while the
// collected records are still owned here, and is raised again once they
// are freed. A callback may also start another query of its own.
#include "query.hpp"

#include <vector>

namespace ip
{
namespace
{

int push_query_error(lua_State *L, const query_error &err)
{
	lua_pushnil(L);
	lua_pushinteger(L, err.code);
	lua_pushstring(L, err.text);
	return 3;
}

int push_failure(lua_State *L, const char *text)
{
	return push_query_error(L, query_error{-1, text});
}

template <class E> struct delivery {
	const std::vector<E> *entries;
	void (*push)(lua_State *, const E &, name_cache &);
};

// Protected: 1 the callback or the result array, 2 the delivery.
template <class E> int deliver(lua_State *L)
{
	auto d = static_cast<const delivery<E> *>(lua_touserdata(L, 2));
	bool callback = lua_type(L, 1) == LUA_TFUNCTION;
	name_cache names{};
	int count = 0;
	for (const E &e : *d->entries) {
		if (callback)
			lua_pushvalue(L, 1);
		d->push(L, e, names);
		if (callback)
			lua_call(L, 1, 0);
		else
			lua_rawseti(L, 1, ++count);
	}
	return 0;
}

template <class E>
int dump_query(lua_State *L, const route_filter &f,
               bool (*dump)(const route_filter &, std::vector<E> &, query_error &),
               void (*push)(lua_State *, const E &, name_cache &))
{
	bool callback = lua_type(L, 2) == LUA_TFUNCTION;
	lua_settop(L, 2);
	lua_pushcfunction(L, deliver<E>);
	if (callback)
		lua_pushvalue(L, 2);
	else
		lua_newtable(L);
	// From here until the records are freed nothing may raise.
	query_error err{};
	bool ok;
	int status = 0;
	{
		std::vector<E> entries;
		ok = dump(f, entries, err);
		if (ok) {
			delivery<E> d{&entries, push};
			lua_pushvalue(L, 3);
			lua_pushvalue(L, 4);
			lua_pushlightuserdata(L, &d);
			status = lua_pcall(L, 2, 0, 0);
		}
	}
	if (!ok)
		return push_query_error(L, err);
	if (status)
		return lua_error(L);
	if (callback)
		return 0;
	lua_settop(L, 4);
	return 1;
}

// A route argument: address text, number or object of IPv4 or IPv6.
bool route_address(lua_State *L, int idx, cidr &out)
{
	return get_address(L, idx, 0, out) &&
	       (out.family == family_ipv4 || out.family == family_ipv6);
}

} // namespace

int l_route(lua_State *L)
{
	cidr dest, src;
	bool has_src = !lua_isnoneornil(L, 2);
	if (!route_address(L, 1, dest))
		return push_failure(L, "Invalid destination");
	if (has_src && !route_address(L, 2, src))
		return push_failure(L, "Invalid source");
	if (has_src && src.family != dest.family)
		return push_failure(L, "Different source/destination family");
	clock_ticks();
	route_entry e;
	bool found;
	query_error err{};
	if (!get_route(dest, has_src ? &src : nullptr, e, found, err))
		return push_query_error(L, err);
	if (!found)
		return 0;
	name_cache names{};
	push_route(L, e, names);
	return 1;
}

int l_routes(lua_State *L)
{
	route_filter f{};
	if (lua_type(L, 1) == LUA_TTABLE)
		read_route_filter(L, 1, f);
	clock_ticks();
	return dump_query<route_entry>(L, f, dump_routes, push_route);
}

int l_neighbors(lua_State *L)
{
	route_filter f{};
	if (lua_type(L, 1) == LUA_TTABLE)
		read_neigh_filter(L, 1, f);
	// Never entries in the noarp state or without any state bit.
	f.type = 0xBF;
	return dump_query<neigh_entry>(L, f, dump_neighbors, push_neigh);
}

int l_link(lua_State *L)
{
	const char *name = luaL_checkstring(L, 1);
	int index = static_cast<int>(if_nametoindex(name));
	link_entry e;
	bool found;
	query_error err{};
	if (!get_link(index, e, found, err))
		return push_query_error(L, err);
	lua_newtable(L);
	if (found) {
		name_cache names{};
		push_link(L, e, names);
	}
	return 1;
}

} // namespace ip
