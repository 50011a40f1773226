#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace wpad
{

namespace
{

std::vector<char *> c_argv(const std::vector<std::string> &argv)
{
	std::vector<char *> v;
	for (const std::string &a : argv)
		v.push_back(const_cast<char *>(a.c_str()));
	v.push_back(nullptr);
	return v;
}

// In the child: stdin from /dev/null, the given fd (or /dev/null) as
// stdout and stderr, then exec.
[[noreturn]] void child_exec(const std::vector<char *> &v, int out_fd, bool die_with_parent)
{
	if (die_with_parent)
		prctl(PR_SET_PDEATHSIG, SIGTERM);
	int null_fd = open("/dev/null", O_RDWR);
	if (null_fd >= 0)
		dup2(null_fd, 0);
	int o = out_fd >= 0 ? out_fd : null_fd;
	if (o >= 0) {
		dup2(o, 1);
		dup2(o, 2);
	}
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	execvp(v[0], v.data());
	_exit(127);
}

int64_t now_ms()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

int run_capture(const std::vector<std::string> &argv, int seconds, std::string *out)
{
	int p[2];
	if (argv.empty() || pipe2(p, O_CLOEXEC) < 0)
		return -1;
	std::vector<char *> v = c_argv(argv);
	pid_t pid = fork();
	if (pid < 0) {
		close(p[0]);
		close(p[1]);
		return -1;
	}
	if (pid == 0)
		child_exec(v, p[1], true);
	close(p[1]);
	int64_t end = now_ms() + int64_t(seconds) * 1000;
	bool killed = false;
	char buf[4096];
	for (;;) {
		int64_t left = end - now_ms();
		if (left <= 0) {
			kill(pid, SIGKILL);
			killed = true;
			break;
		}
		pollfd pfd{p[0], POLLIN, 0};
		int r = poll(&pfd, 1, int(left));
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			continue;
		ssize_t n = read(p[0], buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		if (out && out->size() < (1u << 20))
			out->append(buf, size_t(n));
	}
	close(p[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	if (killed || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

int run_quiet(const std::vector<std::string> &argv)
{
	return run_capture(argv, 10, nullptr);
}

pid_t spawn(const std::vector<std::string> &argv)
{
	if (argv.empty())
		return -1;
	std::vector<char *> v = c_argv(argv);
	pid_t pid = fork();
	if (pid == 0)
		child_exec(v, -1, true);
	return pid;
}

bool write_file(const std::string &path, const std::string &text)
{
	std::string tmp = path + ".tmp";
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	size_t off = 0;
	while (off < text.size()) {
		ssize_t n = write(fd, text.data() + off, text.size() - off);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			unlink(tmp.c_str());
			return false;
		}
		off += size_t(n);
	}
	close(fd);
	return rename(tmp.c_str(), path.c_str()) == 0;
}

bool read_file(const std::string &path, std::string *text)
{
	FILE *f = fopen(path.c_str(), "re");
	if (!f)
		return false;
	char buf[4096];
	size_t n;
	text->clear();
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && text->size() < (1u << 20))
		text->append(buf, n);
	fclose(f);
	return true;
}

bool ifname_ok(const std::string &name)
{
	if (name.empty() || name.size() > 15 || name == "." || name == "..")
		return false;
	for (char c : name)
		if (c == '/' || c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
		    c == 0)
			return false;
	return true;
}

} // namespace wpad
