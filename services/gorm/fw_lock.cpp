#include "fw_lock.h"

#include "output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
int lock_fd = -1;
}

bool gorm_lock()
{
	int fd = open(GORM_LOCK_FILE, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0) {
		gorm_warn("Cannot create lock file %s: %s", GORM_LOCK_FILE, strerror(errno));
		return false;
	}
	if (flock(fd, LOCK_EX) < 0) {
		gorm_warn("Cannot acquire exclusive lock: %s", strerror(errno));
		close(fd);
		return false;
	}
	lock_fd = fd;
	return true;
}

void gorm_unlock()
{
	if (lock_fd < 0)
		return;
	if (flock(lock_fd, LOCK_UN) < 0)
		gorm_warn("Cannot release exclusive lock: %s", strerror(errno));
	// The file stays: removing it would let a run that opened it before
	// the removal and one that creates it afresh hold a lock each.
	close(lock_fd);
	lock_fd = -1;
}
