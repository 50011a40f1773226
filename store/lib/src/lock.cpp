#include "lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dalk
{

dir_lock::~dir_lock()
{
	unlock();
}

void dir_lock::unlock()
{
	if (fd_ >= 0)
		close(fd_); // drops the lock
	fd_ = -1;
}

bool dir_lock::lock(const std::string &dir, bool exclusive, bool create)
{
	unlock();
	if (create && !make_dirs(dir, 0700))
		return false;
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return false;
	while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) < 0) {
		if (errno != EINTR) {
			close(fd);
			return false;
		}
	}
	fd_ = fd;
	return true;
}

bool make_dirs(const std::string &dir, unsigned int mode)
{
	struct stat st;
	if (stat(dir.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode);
	size_t pos = 0;
	while (pos != std::string::npos) {
		pos = dir.find('/', pos + 1);
		std::string part = dir.substr(0, pos);
		if (part.empty())
			continue;
		if (mkdir(part.c_str(), mode) < 0 && errno != EEXIST)
			return false;
	}
	return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace dalk
