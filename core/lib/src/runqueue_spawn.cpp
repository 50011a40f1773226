// Starting a child from an argument list and an environment: no shell, a
// session of its own, standard input from /dev/null.
#include <libsarn/runqueue.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern char **environ;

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
// the copy closes on exec, the dup2 targets do not.
int lift(int fd)
{
	if (fd < 0 || fd > 2)
		return fd;
	return fcntl(fd, F_DUPFD_CLOEXEC, 3);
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
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0)
		return -errno;

	pid_t pid = fork();
	if (pid < 0) {
		int err = -errno;
		close(null);
		return err;
	}
	if (pid > 0) {
		close(null);
		return pid;
	}

	// the child
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	setsid();
	int out = lift(s->out_fd >= 0 ? s->out_fd : null);
	int err = s->err_fd == s->out_fd ? out : lift(s->err_fd >= 0 ? s->err_fd : null);
	null = lift(null);
	dup2(null, 0);
	dup2(out, 1);
	dup2(err, 2);
	if (s->child_setup && s->child_setup(s->priv))
		_exit(127);
	execve(path.c_str(), s->argv, envp);
	_exit(127);
}
