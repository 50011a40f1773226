// Processes: fork, wait, signals, exec, identities and the working
// directory.
#include <errno.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "welmo.hpp"

namespace welmo
{

static int l_fork(lua_State *L)
{
	pid_t pid = fork();
	if (pid < 0)
		return push_error(L, errno);
	lua_pushinteger(L, pid);
	return 1;
}

static const word wait_words[] = {
        {"nohang", WNOHANG}, {"untraced", WUNTRACED}, {"continued", WCONTINUED}, {}};

static int l_wait(lua_State *L)
{
	pid_t pid = static_cast<pid_t>(opt_int(L, 1, -1, INT_MIN, INT_MAX));
	int options =
	        check_words(L, 2, wait_words, "supported values: nohang, untraced, continued");
	int status = 0;
	pid_t rc;
	do
		rc = waitpid(pid, &status, options);
	while (rc < 0 && errno == EINTR);
	if (rc < 0)
		return push_error(L, errno);
	if (rc == 0) {
		lua_pushboolean(L, 0);
		return 1;
	}
	lua_pushinteger(L, rc);
	if (WIFEXITED(status)) {
		lua_pushliteral(L, "exited");
		lua_pushinteger(L, WEXITSTATUS(status));
	} else if (WIFSIGNALED(status)) {
		lua_pushliteral(L, "signaled");
		lua_pushinteger(L, WTERMSIG(status));
	} else if (WIFSTOPPED(status)) {
		lua_pushliteral(L, "stopped");
		lua_pushinteger(L, WSTOPSIG(status));
	} else {
		// A continued child has no signal number of its own to report.
		lua_pushliteral(L, "continued");
		lua_pushinteger(L, SIGCONT);
	}
	return 3;
}

static int l_kill(lua_State *L)
{
	pid_t pid = static_cast<pid_t>(check_int(L, 1, INT_MIN, INT_MAX));
	int sig = static_cast<int>(opt_int(L, 2, SIGTERM, INT_MIN, INT_MAX));
	return push_status(L, kill(pid, sig));
}

// An argument vector whose memory the interpreter owns, so that a raise
// while it is filled leaks nothing.
static char **new_argv(lua_State *L, size_t count)
{
	auto **argv = static_cast<char **>(lua_newuserdata(L, (count + 1) * sizeof(char *)));
	argv[count] = nullptr;
	return argv;
}

static char *check_arg(lua_State *L, int idx, int argnum)
{
	if (lua_type(L, idx) != LUA_TSTRING)
		luaL_argerror(L, argnum, "invalid argument");
	return const_cast<char *>(lua_tostring(L, idx));
}

// exec and execp: the program, then every further argument.
static int exec_varargs(lua_State *L, bool search)
{
	const char *prog = check_arg(L, 1, 1);
	int top = lua_gettop(L);
	char **argv = new_argv(L, static_cast<size_t>(top));
	argv[0] = const_cast<char *>(prog);
	for (int i = 2; i <= top; i++)
		argv[i - 1] = check_arg(L, i, i);
	if (search)
		execvp(prog, argv);
	else
		execv(prog, argv);
	return push_error(L, errno);
}

static int l_exec(lua_State *L)
{
	return exec_varargs(L, false);
}
static int l_execp(lua_State *L)
{
	return exec_varargs(L, true);
}

static int l_exece(lua_State *L)
{
	const char *prog = check_arg(L, 1, 1);
	// A list or an environment that is no table at all gets the same
	// texts as a bad entry in one.
	if (!lua_istable(L, 2))
		return luaL_argerror(L, 2, "invalid argument");
	if (!lua_istable(L, 3))
		return luaL_argerror(L, 3, "invalid environment");
	lua_settop(L, 3); // the work area below sits at fixed indexes
	size_t argc = lua_objlen(L, 2);
	char **argv = new_argv(L, argc + 1); // stack index 4
	argv[0] = const_cast<char *>(prog);
	for (size_t i = 1; i <= argc; i++) {
		lua_rawgeti(L, 2, static_cast<int>(i));
		argv[i] = check_arg(L, -1, 2);
		lua_pop(L, 1); // the table keeps the string alive
	}
	// "name=value" strings are collected in a table so they stay alive.
	lua_newtable(L); // index 5
	size_t envc = 0;
	lua_pushnil(L);
	while (lua_next(L, 3)) {
		if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING)
			return luaL_argerror(L, 3, "invalid environment");
		lua_pushvalue(L, -2);
		lua_pushliteral(L, "=");
		lua_pushvalue(L, -3);
		lua_concat(L, 3);
		lua_rawseti(L, 5, static_cast<int>(++envc));
		lua_pop(L, 1);
	}
	char **envp = new_argv(L, envc);
	for (size_t i = 1; i <= envc; i++) {
		lua_rawgeti(L, 5, static_cast<int>(i));
		envp[i - 1] = const_cast<char *>(lua_tostring(L, -1));
		lua_pop(L, 1);
	}
	execve(prog, argv, envp);
	return push_error(L, errno);
}

static int l_getpid(lua_State *L)
{
	lua_pushinteger(L, getpid());
	return 1;
}
static int l_getppid(lua_State *L)
{
	lua_pushinteger(L, getppid());
	return 1;
}
static int l_getuid(lua_State *L)
{
	lua_pushinteger(L, getuid());
	return 1;
}
static int l_getgid(lua_State *L)
{
	lua_pushinteger(L, getgid());
	return 1;
}

static int l_setuid(lua_State *L)
{
	return push_status(L, setuid(check_uid(L, 1)));
}
static int l_setgid(lua_State *L)
{
	return push_status(L, setgid(check_gid(L, 1)));
}

// Drops every supplementary group, so that a switched identity keeps none
// of the caller's.
static int l_setgroups(lua_State *L)
{
	return push_status(L, setgroups(0, nullptr));
}

static int l_setsid(lua_State *L)
{
	pid_t sid = setsid();
	if (sid < 0)
		return push_error(L, errno);
	lua_pushinteger(L, sid);
	return 1;
}

static int l_nice(lua_State *L)
{
	int inc = static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX));
	// -1 is also a valid niceness; only errno tells a failure apart.
	errno = 0;
	int n = nice(inc);
	if (n == -1 && errno != 0)
		return push_error(L, errno);
	lua_pushinteger(L, n);
	return 1;
}

static const word signal_words[] = {{"ign", 0}, {"ignore", 0}, {"dfl", 1}, {"default", 1}, {}};

static int l_signal(lua_State *L)
{
	int sig = static_cast<int>(check_int(L, 1, INT_MIN, INT_MAX));
	int dfl = check_word(L, 2, signal_words, nullptr, "supported values: ign, dfl");
	struct sigaction sa = {};
	sa.sa_handler = dfl ? SIG_DFL : SIG_IGN;
	sigemptyset(&sa.sa_mask);
	return push_status(L, sigaction(sig, &sa, nullptr));
}

static int l_chdir(lua_State *L)
{
	return push_status(L, chdir(luaL_checkstring(L, 1)));
}

static int l_getcwd(lua_State *L)
{
	char buf[PATH_MAX];
	if (!getcwd(buf, sizeof buf))
		return push_error(L, errno);
	lua_pushstring(L, buf);
	return 1;
}

static int l_umask(lua_State *L)
{
	mode_t old = umask(check_perm(L, 1));
	push_modedec(L, old);
	push_modestr(L, old);
	return 2;
}

static const luaL_Reg functions[] = {
        {"fork", l_fork},     {"wait", l_wait},           {"waitpid", l_wait},
        {"kill", l_kill},     {"exec", l_exec},           {"execp", l_execp},
        {"exece", l_exece},   {"getpid", l_getpid},       {"getppid", l_getppid},
        {"getuid", l_getuid}, {"getgid", l_getgid},       {"setuid", l_setuid},
        {"setgid", l_setgid}, {"setsid", l_setsid},       {"nice", l_nice},
        {"signal", l_signal}, {"chdir", l_chdir},         {"getcwd", l_getcwd},
        {"umask", l_umask},   {"setgroups", l_setgroups}, {nullptr, nullptr}};

void open_proc(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
