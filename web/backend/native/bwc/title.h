/*
 * The daemon's process title: the memory of the command line it was started
 * with, rewritten as "yuvo-bwc <countdown>" each pass, so that listings show
 * the remaining life and clients can tell a sampler daemon from another
 * process that a stale pid file names.
 */
#ifndef BWC_TITLE_H
#define BWC_TITLE_H

#include <cstddef>
#include <sys/types.h>

namespace bwc
{

class process_title
{
public:
	// The contiguous strings of argv, from argv[0] on.
	process_title(int argc, char **argv);
	// Clears the area and writes the title (cut to fit, always ended);
	// the task name gets it as well.
	void set(int countdown);
	size_t size() const
	{
		return len_;
	}

private:
	char *start_ = nullptr;
	size_t len_ = 0;
};

// true when `cmdline` (as /proc/<pid>/cmdline gives it, `len` bytes) is a
// sampler daemon's title.
bool is_daemon_title(const char *cmdline, size_t len);

// true when process `pid` exists and carries a sampler daemon's title in
// its command line or, where that could not hold it, its task name.
bool is_daemon(pid_t pid);

} // namespace bwc

#endif
