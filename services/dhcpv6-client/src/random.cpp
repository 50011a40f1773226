#include "random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
int fd = -1;
}

int random_open()
{
	fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	return fd < 0 ? -1 : 0;
}

void random_bytes(void *buf, size_t len)
{
	if (fd < 0 || read(fd, buf, len) != static_cast<ssize_t>(len))
		getrandom(buf, len, 0);
}

int32_t random_int32()
{
	int32_t r = 0;
	random_bytes(&r, sizeof(r));
	return r;
}
