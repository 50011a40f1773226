#include "cmd_pipe.h"

#include "ipt.h"
#include "state.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
FILE *pipe_out;
pid_t pipe_pid = -1;
} // namespace

bool gorm_pipe_open(const char *command, const char *const *args)
{
	std::string path;
	if (pipe_out || !gorm_find_tool(command, path))
		return false;
	int fds[2];
	if (pipe(fds) < 0)
		return false;
	std::vector<char *> argv;
	argv.push_back(const_cast<char *>(command));
	for (const char *const *a = args; a && *a; a++)
		argv.push_back(const_cast<char *>(*a));
	argv.push_back(nullptr);
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid == 0) {
		dup2(fds[0], STDIN_FILENO);
		close(fds[0]);
		close(fds[1]);
		// Standard output on /dev/null rather than closed, so that the
		// command's own files never land on descriptor 1.
		int null = open("/dev/null", O_WRONLY);
		if (null >= 0) {
			dup2(null, STDOUT_FILENO);
			if (null != STDOUT_FILENO)
				close(null);
		}
		execv(path.c_str(), argv.data());
		_exit(127);
	}
	close(fds[0]);
	signal(SIGPIPE, SIG_IGN);
	fcntl(fds[1], F_SETFD, FD_CLOEXEC);
	pipe_out = fdopen(fds[1], "w");
	if (!pipe_out) {
		close(fds[1]);
		waitpid(pid, nullptr, 0);
		signal(SIGPIPE, SIG_DFL);
		return false;
	}
	pipe_pid = pid;
	return true;
}

bool gorm_pipe_is_open()
{
	return pipe_out;
}

void gorm_pipe_write(const char *text, size_t len)
{
	if (!pipe_out)
		return;
	fwrite(text, 1, len, pipe_out);
	if (gorm_ipt_debug)
		fwrite(text, 1, len, stderr);
}

void gorm_pipe_printf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *text = nullptr;
	int n = vasprintf(&text, fmt, ap);
	va_end(ap);
	if (n >= 0)
		gorm_pipe_write(text, size_t(n));
	free(text);
}

void gorm_pipe_close()
{
	if (!pipe_out)
		return;
	fclose(pipe_out);
	pipe_out = nullptr;
	while (waitpid(pipe_pid, nullptr, 0) < 0 && errno == EINTR) {
	}
	pipe_pid = -1;
	signal(SIGPIPE, SIG_DFL);
}
