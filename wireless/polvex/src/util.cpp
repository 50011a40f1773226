// Small helpers of the library's own.
#include "internal.h"

#include <libsarn/ifname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool polvex_name_ok(const char *name)
{
	return ifname_valid(name);
}

void polvex_copy(char *dst, size_t size, const char *src)
{
	if (!size)
		return;
	size_t n = strnlen(src, size - 1);
	memcpy(dst, src, n);
	dst[n] = 0;
}

int polvex_read_file(const char *path, char *buf, size_t size)
{
	if (!size)
		return -1;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	ssize_t n = read(fd, buf, size - 1);
	close(fd);
	if (n < 0)
		return -1;
	buf[n] = 0;
	if (n > 0 && buf[n - 1] == '\n')
		buf[--n] = 0;
	return int(n);
}

int polvex_read_int(const char *path)
{
	char buf[17];
	if (polvex_read_file(path, buf, sizeof(buf)) <= 0)
		return -1;
	char *end;
	long v = strtol(buf, &end, 10);
	if (end == buf || v < 0 || v > 0x7fffffff)
		return -1;
	return int(v);
}
