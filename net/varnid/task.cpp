// Child processes of the daemon: handlers, clients and hotplug calls. Their
// output goes to the log, one line at a time, under a tag.
#include "varnid.h"

#include <libsarn/slog.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

void flush_lines(task &t, bool all)
{
	size_t pos;
	while ((pos = t.pending.find('\n')) != std::string::npos) {
		std::string line = t.pending.substr(0, pos);
		t.pending.erase(0, pos + 1);
		SLOG_NOTICE("%s (%d): %s", t.tag.c_str(), (int)t.p.proc.pid, line.c_str());
	}
	if (all && !t.pending.empty()) {
		SLOG_NOTICE("%s (%d): %s", t.tag.c_str(), (int)t.p.proc.pid, t.pending.c_str());
		t.pending.clear();
	}
	// A process that never ends its line must not grow the buffer without bound.
	if (t.pending.size() > 4096) {
		SLOG_NOTICE("%s (%d): %s", t.tag.c_str(), (int)t.p.proc.pid, t.pending.c_str());
		t.pending.clear();
	}
}

void close_output(task &t)
{
	if (t.o.fd.fd < 0)
		return;
	sloop_fd_delete(&t.o.fd);
	close(t.o.fd.fd);
	t.o.fd.fd = -1;
	flush_lines(t, true);
}

void output_cb(sloop_fd *fd, unsigned int)
{
	task *t = container_of(fd, task_output, fd)->owner;
	char buf[1024];
	for (;;) {
		ssize_t n = read(fd->fd, buf, sizeof(buf));
		if (n > 0) {
			t->pending.append(buf, size_t(n));
			flush_lines(*t, false);
			continue;
		}
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			return;
		close_output(*t);
		return;
	}
}

void exit_cb(sloop_process *p, int status)
{
	task *t = container_of(p, task_process, proc)->owner;
	// Collect what is left in the pipe before reporting the exit.
	if (t->o.fd.fd >= 0) {
		output_cb(&t->o.fd, SLOOP_READ);
		close_output(*t);
	}
	if (t->done)
		t->done(*t, status);
}

} // namespace

int task_start(task &t, const std::vector<std::string> &argv, const std::vector<std::string> &env,
	       const char *tag)
{
	if (argv.empty() || t.running())
		return -EINVAL;
	int pfd[2];
	if (pipe2(pfd, O_CLOEXEC) < 0)
		return -errno;
	std::vector<char *> args;
	for (auto &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid = fork();
	if (pid < 0) {
		int err = errno;
		close(pfd[0]);
		close(pfd[1]);
		return -err;
	}
	if (pid == 0) {
		int null = open("/dev/null", O_RDONLY);
		if (null >= 0)
			dup2(null, 0);
		dup2(pfd[1], 1);
		dup2(pfd[1], 2);
		for (auto &e : env)
			putenv(const_cast<char *>(e.c_str()));
		sigset_t set;
		sigemptyset(&set);
		sigprocmask(SIG_SETMASK, &set, nullptr);
		signal(SIGPIPE, SIG_DFL);
		setpgid(0, 0);
		execvp(args[0], args.data());
		dprintf(1, "Failed to run %s: %s\n", args[0], strerror(errno));
		_exit(127);
	}
	close(pfd[1]);
	fcntl(pfd[0], F_SETFL, fcntl(pfd[0], F_GETFL) | O_NONBLOCK);
	t.p.owner = &t;
	t.o.owner = &t;
	t.tag = tag ? tag : argv[0];
	t.pending.clear();
	t.o.fd.fd = pfd[0];
	t.o.fd.cb = output_cb;
	sloop_fd_add(&t.o.fd, SLOOP_READ);
	t.p.proc.pid = pid;
	t.p.proc.cb = exit_cb;
	sloop_process_add(&t.p.proc);
	return 0;
}

void task_signal(task &t, int sig)
{
	if (t.running() && t.p.proc.pid > 0)
		kill(t.p.proc.pid, sig);
}

// Forget a task without waiting for it (the owner goes away); the process
// is still reaped by the loop's child handling of unknown children.
void task_detach(task &t)
{
	if (t.running())
		sloop_process_delete(&t.p.proc);
	close_output(t);
}
