#include "sockaddr.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace welmo
{

const word family_words[] = {{"any", AF_UNSPEC}, {"inet", AF_INET}, {"inet6", AF_INET6}, {}};

int push_sockaddr(lua_State *L, const struct sockaddr *sa, socklen_t len)
{
	char text[INET6_ADDRSTRLEN];
	switch (sa->sa_family) {
	case AF_INET: {
		const auto *in = reinterpret_cast<const struct sockaddr_in *>(sa);
		inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
		lua_pushstring(L, text);
		lua_pushinteger(L, ntohs(in->sin_port));
		return 2;
	}
	case AF_INET6: {
		const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(sa);
		inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
		lua_pushstring(L, text);
		lua_pushinteger(L, ntohs(in6->sin6_port));
		return 2;
	}
	case AF_UNIX: {
		const auto *sun = reinterpret_cast<const struct sockaddr_un *>(sa);
		size_t off = offsetof(struct sockaddr_un, sun_path);
		size_t n = len > off ? len - off : 0;
		if (n > sizeof sun->sun_path)
			n = sizeof sun->sun_path;
		// Path names end at their terminator; unnamed sockets give "".
		if (n > 0 && sun->sun_path[0] != '\0')
			n = strnlen(sun->sun_path, n);
		lua_pushlstring(L, sun->sun_path, n);
		return 1;
	}
	default:
		lua_pushnil(L);
		return 1;
	}
}

const char *opt_service(lua_State *L, int idx, char *buf)
{
	if (lua_isnoneornil(L, idx))
		return nullptr;
	if (lua_type(L, idx) == LUA_TNUMBER) {
		snprintf(buf, 16, "%ld", static_cast<long>(check_int(L, idx, 0, 65535)));
		return buf;
	}
	return luaL_checkstring(L, idx);
}

bool fill_unix(struct sockaddr_un *sun, socklen_t *len, const char *path, size_t path_len)
{
	memset(sun, 0, sizeof *sun);
	if (path_len >= sizeof sun->sun_path)
		return false;
	sun->sun_family = AF_UNIX;
	memcpy(sun->sun_path, path, path_len);
	*len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path_len + 1);
	return true;
}

int push_gai_error(lua_State *L, int code)
{
	lua_pushnil(L);
	lua_pushinteger(L, code);
	lua_pushstring(L, gai_strerror(code));
	return 3;
}

} // namespace welmo
