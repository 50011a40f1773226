// Functions that make file objects or move data between descriptors.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "welmo.hpp"

namespace welmo
{

static const word open_mode_words[] = {{"r", O_RDONLY},
                                       {"r+", O_RDWR},
                                       {"w", O_WRONLY | O_CREAT | O_TRUNC},
                                       {"w+", O_RDWR | O_CREAT | O_TRUNC},
                                       {"a", O_WRONLY | O_CREAT | O_APPEND},
                                       {"a+", O_RDWR | O_CREAT | O_APPEND},
                                       {}};

static int l_open(lua_State *L)
{
	const char *path = luaL_checkstring(L, 1);
	int flags;
	if (lua_isnoneornil(L, 2))
		flags = O_RDONLY;
	else if (lua_type(L, 2) == LUA_TNUMBER)
		flags = static_cast<int>(check_int(L, 2, INT_MIN, INT_MAX));
	else if (lua_type(L, 2) == LUA_TSTRING)
		flags = check_word(L, 2, open_mode_words, nullptr,
		                   "supported values: r, r+, w, w+, a, a+");
	else
		return luaL_argerror(L, 2, "open flags or string expected");
	mode_t perm = opt_perm(L, 3, 0666);
	file_obj *f = new_file(L);
	int fd;
	do
		fd = open(path, flags, perm);
	while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return push_error(L, errno);
	f->fd = fd;
	return 1;
}

static const word open_flag_words[] = {{"append", O_APPEND},
                                       {"creat", O_CREAT},
                                       {"excl", O_EXCL},
                                       {"nonblock", O_NONBLOCK},
                                       {"ndelay", O_NDELAY},
                                       {"sync", O_SYNC},
                                       {"trunc", O_TRUNC},
                                       {"rdonly", O_RDONLY},
                                       {"wronly", O_WRONLY},
                                       {"rdwr", O_RDWR},
                                       {}};

static int l_open_flags(lua_State *L)
{
	lua_pushinteger(
	        L, check_words(
	                   L, 1, open_flag_words,
	                   "supported values: append, creat, excl, nonblock, ndelay, sync, trunc"));
	return 1;
}

static int l_mkstemp(lua_State *L)
{
	size_t len;
	const char *name = luaL_checklstring(L, 1, &len);
	// The name is one component under /tmp; a "/" would let it reach
	// elsewhere.
	if (memchr(name, '/', len))
		return push_error(L, EINVAL);
	char path[PATH_MAX];
	if (snprintf(path, sizeof path, "/tmp/%s.XXXXXX", name) >= static_cast<int>(sizeof path))
		return push_error(L, ENAMETOOLONG);
	file_obj *f = new_file(L);
	int fd = mkstemp(path);
	if (fd < 0)
		return push_error(L, errno);
	unlink(path);
	f->fd = fd;
	return 1;
}

static int l_pipe(lua_State *L)
{
	file_obj *r = new_file(L);
	file_obj *w = new_file(L);
	int fds[2];
	if (pipe(fds) != 0)
		return push_error(L, errno);
	r->fd = fds[0];
	w->fd = fds[1];
	return 2;
}

static int l_dup(lua_State *L)
{
	int fd = check_fd(L, 1);
	if (!lua_isnoneornil(L, 2)) {
		int target = check_fd(L, 2);
		if (dup2(fd, target) < 0)
			return push_error(L, errno);
		lua_pushvalue(L, 2);
		return 1;
	}
	file_obj *f = new_file(L);
	int copy = dup(fd);
	if (copy < 0)
		return push_error(L, errno);
	f->fd = copy;
	return 1;
}

static int l_sendfile(lua_State *L)
{
	int out = check_fd(L, 1);
	int in = check_fd(L, 2);
	lua_Integer len = check_int(L, 3, int_min, int_max);
	ssize_t n = sendfile(out, in, nullptr, len < 0 ? 0 : static_cast<size_t>(len));
	if (n < 0)
		return push_error(L, errno);
	lua_pushnumber(L, static_cast<lua_Number>(n));
	return 1;
}

static int l_splice(lua_State *L)
{
	int in = check_fd(L, 1);
	int out = check_fd(L, 2);
	lua_Integer len = check_int(L, 3, int_min, int_max);
	unsigned flags = static_cast<unsigned>(opt_int(L, 4, 0, 0, UINT_MAX));
	ssize_t n =
	        splice(in, nullptr, out, nullptr, len < 0 ? 0 : static_cast<size_t>(len), flags);
	if (n < 0)
		return push_error(L, errno);
	lua_pushnumber(L, static_cast<lua_Number>(n));
	return 1;
}

static const word splice_flag_words[] = {
        {"move", SPLICE_F_MOVE}, {"nonblock", SPLICE_F_NONBLOCK}, {"more", SPLICE_F_MORE}, {}};

static int l_splice_flags(lua_State *L)
{
	lua_pushinteger(
	        L, check_words(L, 1, splice_flag_words, "supported values: move, nonblock, more"));
	return 1;
}

static const luaL_Reg functions[] = {{"open", l_open},       {"open_flags", l_open_flags},
                                     {"mkstemp", l_mkstemp}, {"pipe", l_pipe},
                                     {"dup", l_dup},         {"sendfile", l_sendfile},
                                     {"splice", l_splice},   {"splice_flags", l_splice_flags},
                                     {nullptr, nullptr}};

void open_file_ops(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
