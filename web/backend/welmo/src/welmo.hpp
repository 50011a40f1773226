// Internal interface of the welmo module: object types, argument helpers
// and the registration functions of each function group.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <limits.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace welmo
{

inline constexpr const char *file_type = "welmo.file";
inline constexpr const char *socket_type = "welmo.socket";
inline constexpr const char *dir_type = "welmo.dir";
inline constexpr const char *glob_type = "welmo.glob";
inline constexpr int buffer_size = 8192;

// Closed objects keep fd == -1 so that __gc leaves the number alone.
struct file_obj {
	int fd;
};

struct socket_obj {
	int fd;
	int family;
	int type;
	int protocol;
};

// One accepted option word and its value; tables end with a null name.
struct word {
	const char *name;
	int value;
};

// Error convention: nil (false for EAGAIN), the error number, its text.
int push_error(lua_State *L, int err);
// true when rc == 0, else the error triple from errno.
int push_status(lua_State *L, int rc);

// A descriptor argument: welmo file, welmo socket or an open io handle.
int check_fd(lua_State *L, int idx);
// Same test without raising; -1 when idx holds no usable descriptor.
int to_fd(lua_State *L, int idx);
file_obj *check_file(lua_State *L, int idx);
socket_obj *check_socket(lua_State *L, int idx);
// Push a new object with fd -1; the caller stores the descriptor once the
// system call has succeeded.
file_obj *new_file(lua_State *L);
socket_obj *new_socket(lua_State *L);

// A C-library allocation held by a userdata on the stack, freed by its
// __gc, so that a raise while its contents are pushed leaks nothing.
struct holder {
	void *ptr;
	void (*release)(void *);
};
holder *new_holder(lua_State *L, void (*release)(void *));

// The value of the option word at idx (def when absent and def is set).
int check_word(lua_State *L, int idx, const word *words, const char *def, const char *supported);
// The or-combination of every option word from idx to the top.
int check_words(lua_State *L, int idx, const word *words, const char *supported);

// Permission argument: nine-character ls form or up to four octal digits.
mode_t check_perm(lua_State *L, int idx);
mode_t opt_perm(lua_State *L, int idx, mode_t def);
void push_modedec(lua_State *L, mode_t mode);
void push_modestr(lua_State *L, mode_t mode);

// The stat table, or one field of it when field is not null.
void push_stat(lua_State *L, const struct stat &st, const char *field);

// A time-out in milliseconds as poll takes it: def when absent, any
// negative number -1 (no limit), NaN 0, and at most INT_MAX, so that a
// large or infinite value never wraps into another one.
int opt_timeout_ms(lua_State *L, int idx, int def);

// An integer argument in [min, max], its fraction dropped as Lua drops it;
// anything outside (or NaN) raises "supported values: <min> to <max>"
// rather than wrapping into another number.
lua_Integer check_int(lua_State *L, int idx, lua_Integer min, lua_Integer max);
lua_Integer opt_int(lua_State *L, int idx, lua_Integer def, lua_Integer min, lua_Integer max);
// Without a tighter bound: anything lua_Integer holds.
inline constexpr lua_Integer int_min = PTRDIFF_MIN, int_max = PTRDIFF_MAX;

// A user or group argument given by name or number.
uid_t check_uid(lua_State *L, int idx);
gid_t check_gid(lua_State *L, int idx);

void set_function(lua_State *L, const char *name, lua_CFunction fn);
void set_functions(lua_State *L, const luaL_Reg *fns);
// t[name] = value for the table on top of the stack.
void set_number(lua_State *L, const char *name, lua_Number value);

// Each group adds its functions to the table on top of the stack.
void open_file(lua_State *L);     // metatable and methods of file objects
void open_file_ops(lua_State *L); // open, pipe, dup, sendfile, splice...
void open_fs(lua_State *L);       // welmo.fs (on top: the fs table)
void open_dir(lua_State *L);      // fs.dir, fs.glob (on top: the fs table)
void open_proc(lua_State *L);
void open_env(lua_State *L);
void open_system(lua_State *L);
void open_time(lua_State *L);
void open_poll(lua_State *L);
void open_syslog(lua_State *L);
void open_user(lua_State *L);
void open_socket(lua_State *L); // metatable, methods, socket/bind/connect
void open_addrinfo(lua_State *L);
void open_ifaddrs(lua_State *L);
void open_proto(lua_State *L);
void open_bit(lua_State *L); // on top: the bit table
void open_bin(lua_State *L); // on top: the bin table

// data (at idx), offset and length (at off_idx and off_idx + 1) of write
// and send: the part to write, clamped to the string.
const char *check_data_part(lua_State *L, int idx, int off_idx, size_t *len);
// Switches O_NONBLOCK; pushes true or the error triple.
int set_blocking(lua_State *L, int fd, bool blocking);

// Socket options, used by the socket methods.
int socket_getsockopt(lua_State *L);
int socket_setsockopt(lua_State *L);

} // namespace welmo
