// Entry point of the welmo module: the module table, its constants and
// sub-tables.
#include <errno.h>
#include <signal.h>

#include "welmo.hpp"

namespace welmo
{

#define CONST(name)                                                                                \
	{                                                                                          \
#name, name                                                                        \
	}

static const word constants[] = {CONST(EACCES),          CONST(EINTR),        CONST(ENOSYS),
                                 CONST(EINVAL),          CONST(EAGAIN),       CONST(ENOMEM),
                                 CONST(ENOENT),          CONST(ECHILD),       CONST(EIO),
                                 CONST(EBADF),           CONST(EFAULT),       CONST(EFBIG),
                                 CONST(ENOSPC),          CONST(EPIPE),        CONST(ESPIPE),
                                 CONST(EISDIR),          CONST(EPERM),        CONST(EEXIST),
                                 CONST(EMFILE),          CONST(ENAMETOOLONG), CONST(ENFILE),
                                 CONST(ENODEV),          CONST(EXDEV),        CONST(ENOTDIR),
                                 CONST(ENXIO),           CONST(EROFS),        CONST(EBUSY),
                                 CONST(ESRCH),           CONST(EALREADY),     CONST(EINPROGRESS),
                                 CONST(EWOULDBLOCK),     CONST(ELOOP),        CONST(EOVERFLOW),
                                 CONST(ETXTBSY),         CONST(EAFNOSUPPORT), CONST(ENOBUFS),
                                 CONST(EPROTONOSUPPORT), CONST(ENOPROTOOPT),  CONST(EADDRINUSE),
                                 CONST(ENETDOWN),        CONST(ENETUNREACH),  CONST(SIGINT),
                                 CONST(SIGTERM),         CONST(SIGSEGV),      CONST(SIGALRM),
                                 CONST(SIGKILL),         CONST(SIGHUP),       CONST(SIGSTOP),
                                 CONST(SIGCONT),         CONST(SIGCHLD),      CONST(SIGQUIT),
                                 CONST(SIGUSR1),         CONST(SIGUSR2),      CONST(SIGIO),
                                 CONST(SIGURG),          CONST(SIGPIPE),      {}};

static void open_const(lua_State *L)
{
	lua_newtable(L);
	lua_pushliteral(L, "/");
	lua_setfield(L, -2, "sep");
	lua_pushliteral(L, ":");
	lua_setfield(L, -2, "pathsep");
	lua_pushinteger(L, buffer_size);
	lua_setfield(L, -2, "buffersize");
	for (const word *c = constants; c->name; c++) {
		lua_pushinteger(L, c->value);
		lua_setfield(L, -2, c->name);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, -3, "const");
	lua_setfield(L, -2, "const_sock");
}

static void open_subtable(lua_State *L, const char *name, void (*fill)(lua_State *))
{
	lua_newtable(L);
	fill(L);
	lua_setfield(L, -2, name);
}

static void open_fs_table(lua_State *L)
{
	open_fs(L);
	open_dir(L);
}

static int open_module(lua_State *L)
{
	static const luaL_Reg none[] = {{nullptr, nullptr}};
	luaL_register(L, "welmo", none);
	lua_pushinteger(L, 0);
	lua_setfield(L, -2, "version");
	open_const(L);
	open_file(L);
	open_file_ops(L);
	open_proc(L);
	open_env(L);
	open_system(L);
	open_time(L);
	open_poll(L);
	open_syslog(L);
	open_user(L);
	open_socket(L);
	open_addrinfo(L);
	open_ifaddrs(L);
	open_proto(L);
	open_subtable(L, "fs", open_fs_table);
	open_subtable(L, "bit", open_bit);
	open_subtable(L, "bin", open_bin);
	// A write to a pipe or socket whose reader is gone must fail with EPIPE
	// rather than end the process.
	signal(SIGPIPE, SIG_IGN);
	return 1;
}

} // namespace welmo

extern "C" __attribute__((visibility("default"))) int luaopen_welmo(lua_State *L)
{
	return welmo::open_module(L);
}
