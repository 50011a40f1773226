#include "client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace bwc
{

namespace
{

pid_t read_pid_file(const char *path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	char buf[10];
	ssize_t n = read(fd, buf, 9);
	close(fd);
	if (n <= 0)
		return 0;
	buf[n] = 0;
	return pid_t(atoi(buf));
}

// Starts a daemon in a child of this process; the client goes on at once.
bool start_daemon(const daemon_config &cfg, process_title &title)
{
	fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0) {
		int e = errno;
		perror("fork()");
		errno = e;
		return false;
	}
	if (pid == 0)
		exit(daemon_detach() ? daemon_run(cfg, title) : 1);
	return true;
}

} // namespace

bool ring_name_ok(const char *name)
{
	return !strchr(name, '/') && strcmp(name, ".") && strcmp(name, "..");
}

int client_run(ring_kind kind, const char *name, const daemon_config &cfg, process_title &title)
{
	if (name && !ring_name_ok(name))
		return 1;

	pid_t pid = read_pid_file(cfg.pid_file.c_str());
	if (!is_daemon(pid)) {
		if (!start_daemon(cfg, title)) {
			fprintf(stderr, "Failed to ping daemon and unable to start it up: %s\n",
			        strerror(errno));
			return 1;
		}
	} else if (kill(pid, SIGUSR1) < 0) {
		fprintf(stderr, "Failed to send signal: %s\n", strerror(errno));
		return 2;
	}

	ring_dirs dirs(cfg.ring_base);
	std::string rows;
	if (ring_rows(dirs, kind, name, rows) < 0) {
		fprintf(stderr, "Failed to open %s: %s\n", dirs.path_of(kind, name).c_str(),
		        strerror(errno));
		return 1;
	}
	fwrite(rows.data(), 1, rows.size(), stdout);
	return 0;
}

} // namespace bwc
