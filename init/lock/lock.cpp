// The locks of the lock command.
//
// Taking and releasing happen in separate commands, so the lock cannot live
// in this process: a child takes it, writes its pid into the file and stays
// until it is sent SIGTERM. The holder keeps the caller's process group, so
// ending a script's group ends its locks too, and it drops every other
// descriptor so that nobody waiting for the caller's output waits for it.
#include "lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

int flock_retry(int fd, int op)
{
	int r;
	do
		r = flock(fd, op);
	while (r < 0 && errno == EINTR);
	return r;
}

bool write_all(int fd, const char *p, size_t n)
{
	while (n) {
		ssize_t w = write(fd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

// Closes every descriptor except the given ones, and puts /dev/null on the
// standard streams.
void drop_descriptors(int keep1, int keep2)
{
	std::vector<int> fds;
	if (DIR *d = opendir("/proc/self/fd")) {
		int self = dirfd(d);
		while (dirent *e = readdir(d)) {
			if (e->d_name[0] == '.')
				continue;
			int fd = atoi(e->d_name);
			if (fd > 2 && fd != keep1 && fd != keep2 && fd != self)
				fds.push_back(fd);
		}
		closedir(d);
	}
	for (int fd : fds)
		close(fd);
	int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null >= 0) {
		for (int fd = 0; fd <= 2; fd++)
			dup2(null, fd);
		if (null > 2)
			close(null);
	}
}

// The holder: takes the lock, records itself, tells the parent and waits.
[[noreturn]] void hold(int fd, bool shared, int ready)
{
	drop_descriptors(fd, ready);
	if (chdir("/") < 0) {
		// the working directory only matters for unmounting; carry on
	}
	// The first holder after a free period clears the pids of earlier ones.
	if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0) {
		if (ftruncate(fd, 0) < 0)
			_exit(1);
		if (shared && flock_retry(fd, LOCK_SH) < 0)
			_exit(1);
	} else if (flock_retry(fd, shared ? LOCK_SH : LOCK_EX) < 0) {
		_exit(1);
	} else if (!shared && ftruncate(fd, 0) < 0) {
		_exit(1);
	}
	std::string line = std::to_string(getpid()) + "\n";
	// The file is opened for appending, so shared holders add their lines.
	if (!write_all(fd, line.data(), line.size()))
		_exit(1);
	char c = 1;
	if (!write_all(ready, &c, 1))
		_exit(1);
	close(ready);
	for (;;)
		pause();
}

} // namespace

int lock_take(const char *path, bool shared)
{
	int fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0) {
		fprintf(stderr, "lock: cannot open %s: %s\n", path, strerror(errno));
		return 1;
	}
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0) {
		fprintf(stderr, "lock: pipe: %s\n", strerror(errno));
		return 1;
	}
	fflush(nullptr);
	pid_t pid = fork();
	if (pid < 0) {
		fprintf(stderr, "lock: fork: %s\n", strerror(errno));
		return 1;
	}
	if (pid == 0) {
		close(p[0]);
		hold(fd, shared, p[1]);
	}
	close(p[1]);
	close(fd);
	char c;
	ssize_t r;
	do
		r = read(p[0], &c, 1);
	while (r < 0 && errno == EINTR);
	if (r != 1) {
		fprintf(stderr, "lock: cannot lock %s\n", path);
		return 1;
	}
	return 0;
}

// Does process pid hold an open descriptor of the file (dev, ino)? A pid in
// the file may be stale and since reused by an unrelated process.
namespace
{

bool holds(pid_t pid, dev_t dev, ino_t ino)
{
	std::string dir = "/proc/" + std::to_string(pid) + "/fd";
	DIR *d = opendir(dir.c_str());
	if (!d)
		return false;
	bool found = false;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		struct stat st;
		if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == dev &&
		    st.st_ino == ino) {
			found = true;
			break;
		}
	}
	closedir(d);
	return found;
}

} // namespace

int lock_release(const char *path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (errno == ENOENT)
			return 0;
		fprintf(stderr, "lock: cannot open %s: %s\n", path, strerror(errno));
		return 1;
	}
	struct stat st;
	if (fstat(fd, &st) < 0) {
		close(fd);
		return 1;
	}
	std::string text;
	char buf[512];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0 && text.size() < 65536)
		text.append(buf, static_cast<size_t>(n));
	close(fd);

	std::vector<pid_t> ended;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t eol = text.find('\n', pos);
		if (eol == std::string::npos)
			eol = text.size();
		std::string word = text.substr(pos, eol - pos);
		pos = eol + 1;
		char *end;
		long v = strtol(word.c_str(), &end, 10);
		if (word.empty() || *end || v <= 1 || v == getpid())
			continue;
		pid_t pid = static_cast<pid_t>(v);
		if (holds(pid, st.st_dev, st.st_ino) && kill(pid, SIGTERM) == 0)
			ended.push_back(pid);
	}
	// Return only once the lock is really free, so that the caller can
	// rely on it; a holder that is gone or a zombie holds no descriptor.
	for (pid_t pid : ended) {
		for (int i = 0; i < 500 && holds(pid, st.st_dev, st.st_ino); i++) {
			struct timespec ts = {0, 10 * 1000 * 1000};
			nanosleep(&ts, nullptr);
		}
	}
	return 0;
}

int lock_wait_free(const char *path, bool shared)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		if (errno == ENOENT)
			return 0;
		fprintf(stderr, "lock: cannot open %s: %s\n", path, strerror(errno));
		return 1;
	}
	int r = flock_retry(fd, shared ? LOCK_SH : LOCK_EX);
	close(fd);
	return r < 0 ? 1 : 0;
}
