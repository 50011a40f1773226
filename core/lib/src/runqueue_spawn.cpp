// Starting a child from an argument list and an environment: no shell, a
// session of its own, standard input from the caller or /dev/null.
#include <libsarn/runqueue.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>

extern char **environ;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_checked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_checked = true;
#else
constexpr bool address_checked = false;
#endif
#else
constexpr bool address_checked = false;
#endif

namespace
{

const char *path_of(char *const *envp)
{
	for (char *const *e = envp; e && *e; e++)
		if (!strncmp(*e, "PATH=", 5))
			return *e + 5;
	const char *p = getenv("PATH");
	return p ? p : "/usr/sbin:/usr/bin:/sbin:/bin";
}

// The program to execute, found before forking so that a missing one is
// an error of the caller, not an exit status.
int resolve(const char *name, char *const *envp, std::string &out)
{
	if (!*name)
		return -ENOENT;
	if (strchr(name, '/')) {
		out = name;
		return 0;
	}
	const char *p = path_of(envp);
	for (;;) {
		const char *end = strchrnul(p, ':');
		std::string cand(p, size_t(end - p));
		if (cand.empty())
			cand = ".";
		cand += '/';
		cand += name;
		if (access(cand.c_str(), X_OK) == 0) {
			out = cand;
			return 0;
		}
		if (!*end)
			return -ENOENT;
		p = end + 1;
	}
}

// Moves a descriptor out of 0..2 so that the dup2 calls cannot clobber it;
// the copy closes on exec, the dup2 targets do not. A descriptor already
// in its place stays.
int lift(int fd, int target)
{
	if (fd < 0 || fd > 2 || fd == target)
		return fd;
	return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

struct child_start {
	const char *path;
	char *const *argv, *const *envp;
	int fd[3]; // standard input, output, error
	const runqueue_command *s;
};

// Puts the descriptors in place: a dup2 target never closes on exec, one
// already in place has the flag cleared.
void place_fds(const child_start &c)
{
	for (int i = 0; i < 3; i++)
		if (c.fd[i] == i)
			fcntl(i, F_SETFD, 0);
		else
			dup2(c.fd[i], i);
}

// The child of a start without set-up: it runs in the daemon's memory
// with every signal blocked until exec, so that no handler of the daemon
// ever runs in it; only system calls, nothing that writes memory.
int shared_child(void *arg)
{
	const child_start &c = *static_cast<child_start *>(arg);
	struct sigaction dfl = {};
	dfl.sa_handler = SIG_DFL;
	for (int sig = 1; sig < NSIG; sig++)
		sigaction(sig, &dfl, nullptr);
	setsid();
	place_fds(c);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	execve(c.path, c.argv, c.envp);
	_exit(127);
}

pid_t start_shared(child_start &c)
{
	// the child's stack: the daemon waits in this frame until the exec
	alignas(16) char stack[32768];
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_SETMASK, &all, &old);
	pid_t pid =
	        clone(shared_child, stack + sizeof(stack), CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
	int err = errno;
	sigprocmask(SIG_SETMASK, &old, nullptr);
	return pid < 0 ? -err : pid;
}

// A start with set-up code (user, limits) forks: that code may do what a
// child sharing the daemon's memory must not. So does every start under
// the address checker, whose stack records cannot follow such a child.
pid_t start_forked(child_start &c)
{
	pid_t pid = fork();
	if (pid != 0)
		return pid < 0 ? -errno : pid;
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	setsid();
	place_fds(c);
	if (c.s->child_setup && c.s->child_setup(c.s->priv))
		_exit(127);
	execve(c.path, c.argv, c.envp);
	_exit(127);
}

} // namespace

extern "C" pid_t runqueue_spawn(const struct runqueue_command *s)
{
	if (!s->argv || !s->argv[0])
		return -EINVAL;
	char *const *envp = s->envp ? s->envp : environ;
	std::string path;
	if (int err = resolve(s->argv[0], envp, path))
		return err;
	int null = -1;
	if (s->in_fd < 0 || s->out_fd < 0 || s->err_fd < 0) {
		null = open("/dev/null", O_RDWR | O_CLOEXEC);
		if (null < 0)
			return -errno;
	}
	child_start c{path.c_str(), s->argv, envp, {}, s};
	int want[3] = {s->in_fd >= 0 ? s->in_fd : null, s->out_fd >= 0 ? s->out_fd : null,
	               s->err_fd >= 0 ? s->err_fd : null};
	// copies made here are closed again once the child started
	int copies[3] = {-1, -1, -1};
	pid_t pid = 0;
	for (int i = 0; i < 3; i++) {
		c.fd[i] = i > 0 && want[i] == want[i - 1] ? c.fd[i - 1] : lift(want[i], i);
		if (c.fd[i] < 0)
			pid = -errno;
		else if (c.fd[i] != want[i] && (i == 0 || want[i] != want[i - 1]))
			copies[i] = c.fd[i];
	}
	if (pid == 0)
		pid = s->child_setup || address_checked ? start_forked(c) : start_shared(c);
	for (int fd : copies)
		if (fd >= 0)
			close(fd);
	if (null >= 0)
		close(null);
	return pid;
}
