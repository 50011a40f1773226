// File objects: one descriptor with read, write, seek, lock and friends.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "welmo.hpp"

namespace welmo
{

static int file_read(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	lua_Integer want = opt_int(L, 2, buffer_size, int_min, int_max);
	size_t count = want < 0 ? 0 : want > buffer_size ? buffer_size : static_cast<size_t>(want);
	char buf[buffer_size];
	ssize_t n;
	do
		n = read(fd, buf, count);
	while (n < 0 && errno == EINTR);
	if (n < 0)
		return push_error(L, errno);
	lua_pushlstring(L, buf, static_cast<size_t>(n));
	return 1;
}

// data, offset, length as the file and socket write methods take them;
// the part is clamped to the string.
const char *check_data_part(lua_State *L, int idx, int off_idx, size_t *len)
{
	size_t size;
	const char *data = luaL_checklstring(L, idx, &size);
	lua_Integer off = opt_int(L, off_idx, 0, int_min, int_max);
	if (off < 0)
		off = 0;
	if (static_cast<size_t>(off) > size)
		off = static_cast<lua_Integer>(size);
	size_t rest = size - static_cast<size_t>(off);
	lua_Integer want =
	        opt_int(L, off_idx + 1, static_cast<lua_Integer>(rest), int_min, int_max);
	*len = want < 0 ? 0 : static_cast<size_t>(want) > rest ? rest : static_cast<size_t>(want);
	return data + off;
}

static int file_write(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	size_t len;
	const char *data = check_data_part(L, 2, 3, &len);
	ssize_t n = write(fd, data, len);
	if (n < 0)
		return push_error(L, errno);
	lua_pushinteger(L, n);
	return 1;
}

static const word whence_words[] = {{"set", SEEK_SET}, {"cur", SEEK_CUR}, {"end", SEEK_END}, {}};

static int file_seek(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	lua_Integer off = opt_int(L, 2, 0, int_min, int_max);
	int whence = check_word(L, 3, whence_words, "set", "supported values: set, cur, end");
	off_t pos = lseek(fd, static_cast<off_t>(off), whence);
	if (pos < 0)
		return push_error(L, errno);
	lua_pushnumber(L, static_cast<lua_Number>(pos));
	return 1;
}

static int file_tell(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	off_t pos = lseek(fd, 0, SEEK_CUR);
	if (pos < 0)
		return push_error(L, errno);
	lua_pushnumber(L, static_cast<lua_Number>(pos));
	return 1;
}

static int file_stat(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	struct stat st;
	if (fstat(fd, &st) != 0)
		return push_error(L, errno);
	push_stat(L, st, lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr);
	return 1;
}

static int file_sync(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	return push_status(L, lua_toboolean(L, 2) ? fdatasync(fd) : fsync(fd));
}

static const word lock_words[] = {
        {"lock", F_LOCK}, {"tlock", F_TLOCK}, {"ulock", F_ULOCK}, {"test", F_TEST}, {}};

static int file_lock(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	int cmd =
	        check_word(L, 2, lock_words, nullptr, "supported values: lock, tlock, ulock, test");
	lua_Integer len = opt_int(L, 3, 0, int_min, int_max);
	return push_status(L, lockf(fd, cmd, static_cast<off_t>(len)));
}

static int file_close(lua_State *L)
{
	file_obj *f = check_file(L, 1);
	int fd = f->fd;
	f->fd = -1;
	// Linux releases the descriptor even when close reports EINTR; calling
	// it again could only close another file, so EINTR counts as closed.
	if (close(fd) != 0 && errno != EINTR)
		return push_error(L, errno);
	lua_pushboolean(L, 1);
	return 1;
}

int set_blocking(lua_State *L, int fd, bool blocking)
{
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0)
		return push_error(L, errno);
	flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
	return push_status(L, fcntl(fd, F_SETFL, flags));
}

static int file_setblocking(lua_State *L)
{
	int fd = check_file(L, 1)->fd;
	luaL_checktype(L, 2, LUA_TBOOLEAN);
	return set_blocking(L, fd, lua_toboolean(L, 2));
}

static int file_fileno(lua_State *L)
{
	lua_pushinteger(L, check_file(L, 1)->fd);
	return 1;
}

// The standard descriptors stay open for the rest of the process.
static int file_gc(lua_State *L)
{
	auto *f = static_cast<file_obj *>(lua_touserdata(L, 1));
	if (f && f->fd > 2)
		close(f->fd);
	if (f)
		f->fd = -1;
	return 0;
}

static int file_tostring(lua_State *L)
{
	auto *f = static_cast<file_obj *>(lua_touserdata(L, 1));
	lua_pushfstring(L, "welmo file %d", f ? f->fd : -1);
	return 1;
}

static const luaL_Reg file_methods[] = {
        {"read", file_read},     {"write", file_write}, {"seek", file_seek},
        {"tell", file_tell},     {"stat", file_stat},   {"sync", file_sync},
        {"lock", file_lock},     {"close", file_close}, {"setblocking", file_setblocking},
        {"fileno", file_fileno}, {"__gc", file_gc},     {"__tostring", file_tostring},
        {nullptr, nullptr}};

static void set_std(lua_State *L, const char *name, int fd)
{
	new_file(L)->fd = fd;
	lua_setfield(L, -2, name);
}

void open_file(lua_State *L)
{
	luaL_newmetatable(L, file_type);
	lua_pushvalue(L, -1);
	lua_setfield(L, -2, "__index");
	set_functions(L, file_methods);
	lua_setfield(L, -2, "meta_file");
	set_std(L, "stdin", 0);
	set_std(L, "stdout", 1);
	set_std(L, "stderr", 2);
}

} // namespace welmo
