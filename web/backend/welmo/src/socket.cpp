// Socket objects and the functions that make them.
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include "sockaddr.hpp"

namespace welmo
{

static void release_addrinfo(void *p)
{
	freeaddrinfo(static_cast<struct addrinfo *>(p));
}

// Resolves host and service for a socket of the given family and type. The
// address list is pushed in a holder, so it is freed with the stack.
static int resolve(lua_State *L, const char *host, const char *service, int family, int type,
                   bool passive, struct addrinfo **res)
{
	holder *h = new_holder(L, release_addrinfo);
	struct addrinfo hints = {};
	hints.ai_family = family;
	hints.ai_socktype = type;
	hints.ai_flags = passive ? AI_PASSIVE : 0;
	*res = nullptr;
	int rc = getaddrinfo(host, service, &hints, res);
	if (rc == 0)
		h->ptr = *res;
	return rc;
}

// Binds or connects s to the host and port at idx and idx + 1.
static int address_op(lua_State *L, socket_obj *s, int idx, bool bind_op)
{
	auto op = [bind_op](int fd, const struct sockaddr *sa, socklen_t len) {
		return bind_op ? bind(fd, sa, len) : connect(fd, sa, len);
	};
	if (s->family == AF_UNIX) {
		size_t len;
		const char *path = luaL_checklstring(L, idx, &len);
		struct sockaddr_un sun;
		socklen_t sun_len;
		if (!fill_unix(&sun, &sun_len, path, len))
			return luaL_argerror(L, idx, "out of range");
		return push_status(L,
		                   op(s->fd, reinterpret_cast<struct sockaddr *>(&sun), sun_len));
	}
	if (s->family != AF_INET && s->family != AF_INET6)
		return luaL_argerror(L, 1, "not supported");
	const char *host = luaL_optstring(L, idx, nullptr);
	char port_buf[16];
	const char *service = opt_service(L, idx + 1, port_buf);
	struct addrinfo *res;
	if (int rc = resolve(L, host, service, s->family, s->type, bind_op, &res))
		return push_gai_error(L, rc);
	int err = EADDRNOTAVAIL;
	for (const struct addrinfo *ai = res; ai; ai = ai->ai_next) {
		if (op(s->fd, ai->ai_addr, ai->ai_addrlen) == 0) {
			lua_pushboolean(L, 1);
			return 1;
		}
		err = errno;
	}
	return push_error(L, err);
}

static int sock_bind(lua_State *L)
{
	return address_op(L, check_socket(L, 1), 2, true);
}
static int sock_connect(lua_State *L)
{
	return address_op(L, check_socket(L, 1), 2, false);
}

static int sock_listen(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	int backlog = static_cast<int>(opt_int(L, 2, SOMAXCONN, INT_MIN, INT_MAX));
	return push_status(L, listen(s->fd, backlog));
}

static int sock_accept(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	socket_obj *peer = new_socket(L);
	struct sockaddr_storage ss;
	socklen_t len = sizeof ss;
	int fd = accept(s->fd, reinterpret_cast<struct sockaddr *>(&ss), &len);
	if (fd < 0)
		return push_error(L, errno);
	*peer = {fd, s->family, s->type, s->protocol};
	return 1 + push_sockaddr(L, reinterpret_cast<struct sockaddr *>(&ss), len);
}

static int sock_send(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	size_t len;
	const char *data = check_data_part(L, 2, 3, &len);
	ssize_t n = send(s->fd, data, len, 0);
	if (n < 0)
		return push_error(L, errno);
	lua_pushinteger(L, n);
	return 1;
}

static int sock_sendto(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	size_t len;
	// The offset and length follow host and port here.
	const char *data = check_data_part(L, 2, 5, &len);
	if (s->family == AF_UNIX) {
		size_t path_len;
		const char *path = luaL_checklstring(L, 3, &path_len);
		struct sockaddr_un sun;
		socklen_t sun_len;
		if (!fill_unix(&sun, &sun_len, path, path_len))
			return luaL_argerror(L, 3, "out of range");
		ssize_t n = sendto(s->fd, data, len, 0, reinterpret_cast<struct sockaddr *>(&sun),
		                   sun_len);
		if (n < 0)
			return push_error(L, errno);
		lua_pushinteger(L, n);
		return 1;
	}
	if (s->family != AF_INET && s->family != AF_INET6)
		return luaL_argerror(L, 1, "not supported");
	const char *host = luaL_checkstring(L, 3);
	char port_buf[16];
	const char *service = opt_service(L, 4, port_buf);
	holder *h = new_holder(L, release_addrinfo);
	struct addrinfo hints = {};
	hints.ai_family = s->family;
	hints.ai_socktype = s->type;
	struct addrinfo *res = nullptr;
	int rc = getaddrinfo(host, service, &hints, &res);
	if (rc != 0)
		return push_gai_error(L, rc);
	h->ptr = res;
	ssize_t n = sendto(s->fd, data, len, 0, res->ai_addr, res->ai_addrlen);
	if (n < 0)
		return push_error(L, errno);
	lua_pushinteger(L, n);
	return 1;
}

static size_t check_count(lua_State *L, int idx)
{
	lua_Integer want = opt_int(L, idx, buffer_size, int_min, int_max);
	return want < 0 ? 0 : want > buffer_size ? buffer_size : static_cast<size_t>(want);
}

static int sock_recv(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	size_t count = check_count(L, 2);
	char buf[buffer_size];
	ssize_t n = recv(s->fd, buf, count, 0);
	if (n < 0)
		return push_error(L, errno);
	lua_pushlstring(L, buf, static_cast<size_t>(n));
	return 1;
}

static int sock_recvfrom(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	size_t count = check_count(L, 2);
	char buf[buffer_size];
	struct sockaddr_storage ss;
	socklen_t len = sizeof ss;
	memset(&ss, 0, sizeof ss);
	ssize_t n = recvfrom(s->fd, buf, count, 0, reinterpret_cast<struct sockaddr *>(&ss), &len);
	if (n < 0)
		return push_error(L, errno);
	lua_pushlstring(L, buf, static_cast<size_t>(n));
	// An unbound Unix sender has an empty address; a kernel may report it
	// with no bytes at all.
	if (len == 0 && s->family == AF_UNIX) {
		lua_pushliteral(L, "");
		return 2;
	}
	if (len == 0) {
		lua_pushnil(L);
		return 2;
	}
	return 1 + push_sockaddr(L, reinterpret_cast<struct sockaddr *>(&ss), len);
}

static int name_op(lua_State *L, int (*fn)(int, struct sockaddr *, socklen_t *))
{
	socket_obj *s = check_socket(L, 1);
	struct sockaddr_storage ss;
	socklen_t len = sizeof ss;
	memset(&ss, 0, sizeof ss);
	if (fn(s->fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0)
		return push_error(L, errno);
	return push_sockaddr(L, reinterpret_cast<struct sockaddr *>(&ss), len);
}

static int sock_getsockname(lua_State *L)
{
	return name_op(L, getsockname);
}
static int sock_getpeername(lua_State *L)
{
	return name_op(L, getpeername);
}

static int sock_setblocking(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	luaL_checktype(L, 2, LUA_TBOOLEAN);
	return set_blocking(L, s->fd, lua_toboolean(L, 2));
}

static int sock_fileno(lua_State *L)
{
	lua_pushinteger(L, check_socket(L, 1)->fd);
	return 1;
}

static const word shutdown_words[] = {{"rdwr", SHUT_RDWR},
                                      {"both", SHUT_RDWR},
                                      {"read", SHUT_RD},
                                      {"rd", SHUT_RD},
                                      {"write", SHUT_WR},
                                      {"wr", SHUT_WR},
                                      {}};

static int sock_shutdown(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	int how = check_word(L, 2, shutdown_words, "rdwr", "supported values: both, read, write");
	return push_status(L, shutdown(s->fd, how));
}

static int sock_close(lua_State *L)
{
	socket_obj *s = check_socket(L, 1);
	int fd = s->fd;
	s->fd = -1;
	// The descriptor is gone even when close reports EINTR.
	if (close(fd) != 0 && errno != EINTR)
		return push_error(L, errno);
	lua_pushboolean(L, 1);
	return 1;
}

static int sock_gc(lua_State *L)
{
	auto *s = static_cast<socket_obj *>(lua_touserdata(L, 1));
	if (s && s->fd >= 0)
		close(s->fd);
	if (s)
		s->fd = -1;
	return 0;
}

static int sock_tostring(lua_State *L)
{
	auto *s = static_cast<socket_obj *>(lua_touserdata(L, 1));
	lua_pushfstring(L, "welmo socket %d", s ? s->fd : -1);
	return 1;
}

static const luaL_Reg socket_methods[] = {{"bind", sock_bind},
                                          {"connect", sock_connect},
                                          {"listen", sock_listen},
                                          {"accept", sock_accept},
                                          {"send", sock_send},
                                          {"write", sock_send},
                                          {"sendto", sock_sendto},
                                          {"recv", sock_recv},
                                          {"read", sock_recv},
                                          {"recvfrom", sock_recvfrom},
                                          {"getsockname", sock_getsockname},
                                          {"getpeername", sock_getpeername},
                                          {"getsockopt", socket_getsockopt},
                                          {"setsockopt", socket_setsockopt},
                                          {"getopt", socket_getsockopt},
                                          {"setopt", socket_setsockopt},
                                          {"setblocking", sock_setblocking},
                                          {"fileno", sock_fileno},
                                          {"shutdown", sock_shutdown},
                                          {"close", sock_close},
                                          {"__gc", sock_gc},
                                          {"__tostring", sock_tostring},
                                          {nullptr, nullptr}};

static const word socket_family_words[] = {
        {"inet", AF_INET}, {"inet6", AF_INET6}, {"unix", AF_UNIX}, {"packet", AF_PACKET}, {}};
static const word socket_type_words[] = {
        {"stream", SOCK_STREAM}, {"dgram", SOCK_DGRAM}, {"raw", SOCK_RAW}, {}};
static const word protocol_words[] = {
        {"", 0}, {"icmp", IPPROTO_ICMP}, {"icmpv6", IPPROTO_ICMPV6}, {}};

static int l_socket(lua_State *L)
{
	int family = check_word(L, 1, socket_family_words, nullptr,
	                        "supported values: inet, inet6, unix, packet");
	int type = check_word(L, 2, socket_type_words, nullptr,
	                      "supported values: stream, dgram, raw");
	int protocol =
	        check_word(L, 3, protocol_words, "", "supported values: [empty], icmp, icmpv6");
	socket_obj *s = new_socket(L);
	int fd = socket(family, type, protocol);
	if (fd < 0)
		return push_error(L, errno);
	*s = {fd, family, type, protocol};
	return 1;
}

static const word connect_type_words[] = {
        {"any", 0}, {"stream", SOCK_STREAM}, {"dgram", SOCK_DGRAM}, {}};

// welmo.bind and welmo.connect: the first address of the host that works.
static int open_op(lua_State *L, bool bind_op)
{
	const char *host = luaL_optstring(L, 1, nullptr);
	char port_buf[16];
	const char *service = opt_service(L, 2, port_buf);
	int family = check_word(L, 3, family_words, "any", family_supported);
	int type = check_word(L, 4, connect_type_words, "stream",
	                      "supported values: any, stream, dgram");
	socket_obj *s = new_socket(L);
	struct addrinfo *res;
	if (int rc = resolve(L, host, service, family, type, bind_op, &res))
		return push_gai_error(L, rc);
	int err = EADDRNOTAVAIL;
	for (const struct addrinfo *ai = res; ai; ai = ai->ai_next) {
		int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
		if (fd < 0) {
			err = errno;
			continue;
		}
		int on = 1;
		int ok = bind_op ? (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
		                    bind(fd, ai->ai_addr, ai->ai_addrlen) == 0)
		                 : connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
		if (ok) {
			*s = {fd, ai->ai_family, ai->ai_socktype, ai->ai_protocol};
			lua_pop(L, 1); // the address list
			return 1;
		}
		err = errno;
		close(fd);
	}
	return push_error(L, err);
}

static int l_bind(lua_State *L)
{
	return open_op(L, true);
}
static int l_connect(lua_State *L)
{
	return open_op(L, false);
}

void open_socket(lua_State *L)
{
	luaL_newmetatable(L, socket_type);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	set_functions(L, socket_methods);
	lua_setfield(L, -2, "meta_socket");
	set_function(L, "socket", l_socket);
	set_function(L, "bind", l_bind);
	set_function(L, "connect", l_connect);
}

} // namespace welmo
