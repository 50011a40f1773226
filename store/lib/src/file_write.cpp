#include "file_write.h"
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dalk
{

bool write_all(int fd, std::string_view data)
{
	size_t done = 0;
	while (done < data.size()) {
		ssize_t n = write(fd, data.data() + done, data.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = EIO;
			return false;
		}
		done += static_cast<size_t>(n);
	}
	return true;
}

std::string write_temp(const std::string &prefix, std::string_view data, mode_t mode)
{
	std::string path = prefix + "XXXXXX";
	int fd = mkostemp(path.data(), O_CLOEXEC);
	if (fd < 0)
		throw io_error();
	bool ok = write_all(fd, data) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
	int err = errno;
	if (close(fd) < 0 && ok) {
		ok = false;
		err = errno;
	}
	if (!ok) {
		unlink(path.c_str());
		throw error{DALK_ERR_IO, nullptr, err};
	}
	return path;
}

void sync_dir(int dirfd)
{
	if (dirfd >= 0)
		fsync(dirfd);
}

} // namespace dalk
