#include "title.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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
	char title[32];
	snprintf(title, sizeof(title), "%s%d", PREFIX, countdown);
	// The task name carries the title too (cut to 15 characters): a client
	// falls back to it where the command line cannot show the whole title,
	// as when the program was started under a short name.
	prctl(PR_SET_NAME, title, 0, 0, 0);
	if (!len_)
		return;
	memset(start_, 0, len_);
	snprintf(start_, len_, "%s", title);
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

namespace
{

// The first bytes of /proc/<pid>/<file>, without the line end that the task
// name has; 0 when there are none.
size_t read_proc(pid_t pid, const char *file, char (&buf)[64])
{
	char path[48];
	snprintf(path, sizeof(path), "/proc/%d/%s", int(pid), file);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	ssize_t n = read(fd, buf, sizeof(buf));
	close(fd);
	if (n <= 0)
		return 0;
	if (!strcmp(file, "comm") && buf[n - 1] == '\n')
		n--;
	return size_t(n);
}

} // namespace

bool is_daemon(pid_t pid)
{
	if (pid <= 0 || kill(pid, 0) < 0)
		return false;
	char buf[64];
	size_t n = read_proc(pid, "cmdline", buf);
	if (!n) // a zombie or a kernel thread: no memory, no daemon, whatever its name
		return false;
	if (is_daemon_title(buf, n))
		return true;
	n = read_proc(pid, "comm", buf);
	return n && is_daemon_title(buf, n);
}

} // namespace bwc
