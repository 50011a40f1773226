// The run directory holds the sessions' delta directories and the apply
// snapshots. It belongs to the daemon's user alone, and everything in it is
// made exclusively and never through a symbolic link, so no other user can
// plant a file or link where wemp writes.
#include "wemp.h"

#include <libsarn/slog.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

int dir_fd = -1;
std::string dir_path;

void empty_dir(int fd)
{
	int dup_fd = dup(fd);
	if (dup_fd < 0)
		return;
	DIR *d = fdopendir(dup_fd);
	if (!d) {
		close(dup_fd);
		return;
	}
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n == "." || n == "..")
			continue;
		if (unlinkat(fd, n.c_str(), 0) == 0)
			continue;
		int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (sub < 0)
			continue;
		empty_dir(sub);
		close(sub);
		unlinkat(fd, n.c_str(), AT_REMOVEDIR);
	}
	closedir(d);
}

} // namespace

bool rundir_setup(const std::string &dir)
{
	if (dir_fd >= 0) {
		close(dir_fd);
		dir_fd = -1;
	}
	if (mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST) {
		SLOG_ERR("cannot make %s: %m", dir.c_str());
		return false;
	}
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) < 0 || st.st_uid != geteuid()) {
		SLOG_ERR("%s is no directory of this user", dir.c_str());
		if (fd >= 0)
			close(fd);
		return false;
	}
	if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) < 0) {
		close(fd);
		return false;
	}
	empty_dir(fd);
	dir_fd = fd;
	dir_path = dir;
	return true;
}

std::string rundir_path(const std::string &name)
{
	return dir_path + "/" + name;
}

bool rundir_make_dir(const std::string &name)
{
	if (dir_fd < 0 || mkdirat(dir_fd, name.c_str(), 0700) < 0)
		return false;
	struct stat st;
	return fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool rundir_write_file(const std::string &name, const std::string &data)
{
	if (dir_fd < 0)
		return false;
	int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
	                0600);
	if (fd < 0)
		return false;
	size_t off = 0;
	while (off < data.size()) {
		ssize_t n = write(fd, data.data() + off, data.size() - off);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			unlinkat(dir_fd, name.c_str(), 0);
			return false;
		}
		off += (size_t)n;
	}
	if (close(fd) < 0) {
		unlinkat(dir_fd, name.c_str(), 0);
		return false;
	}
	return true;
}

FILE *rundir_open_file(const std::string &name)
{
	if (dir_fd < 0)
		return nullptr;
	int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	FILE *f = fdopen(fd, "r");
	if (!f)
		close(fd);
	return f;
}

void rundir_remove(const std::string &name)
{
	if (dir_fd < 0 || name.empty())
		return;
	if (unlinkat(dir_fd, name.c_str(), 0) == 0)
		return;
	int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (sub < 0)
		return;
	empty_dir(sub);
	close(sub);
	unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}
