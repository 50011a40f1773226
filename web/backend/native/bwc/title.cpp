#include "title.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace bwc
{

namespace
{

constexpr char PREFIX[] = "yuvo-bwc ";

} // namespace

process_title::process_title(int argc, char **argv)
{
	if (argc < 1 || !argv[0])
		return;
	start_ = argv[0];
	char *end = argv[0] + strlen(argv[0]) + 1;
	for (int i = 1; i < argc && argv[i] == end; i++)
		end = argv[i] + strlen(argv[i]) + 1;
	len_ = size_t(end - start_);
}

void process_title::set(int countdown)
{
	if (!len_)
		return;
	memset(start_, 0, len_);
	snprintf(start_, len_, "%s%d", PREFIX, countdown);
}

bool is_daemon_title(const char *cmdline, size_t len)
{
	const size_t plen = sizeof(PREFIX) - 1;
	if (len <= plen || memcmp(cmdline, PREFIX, plen))
		return false;
	size_t i = plen;
	if (i < len && cmdline[i] == '-')
		i++;
	size_t digits = i;
	while (i < len && isdigit((unsigned char)cmdline[i]))
		i++;
	if (i == digits)
		return false;
	return i == len || cmdline[i] == 0;
}

bool is_daemon(pid_t pid)
{
	if (pid <= 0 || kill(pid, 0) < 0)
		return false;
	char path[32];
	snprintf(path, sizeof(path), "/proc/%d/cmdline", int(pid));
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char buf[64];
	ssize_t n = read(fd, buf, sizeof(buf));
	close(fd);
	return n > 0 && is_daemon_title(buf, size_t(n));
}

} // namespace bwc
