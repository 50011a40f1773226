// The hardware watchdog: taken over from /sbin/init (WDTFD) or opened when
// the device has one, fed every 5 s. Inside a PID namespace the device node
// is the host's, so it is left alone.
#include "tevad.h"

#include <libsarn/slog.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool in_initial_pid_ns();

namespace
{

int wdt_fd = -1;
sloop_timeout feed_timer;

void feed(sloop_timeout *t)
{
	if (wdt_fd < 0)
		return;
	(void)!write(wdt_fd, "", 1);
	sloop_timeout_set(t, 5000);
}

} // namespace

void watchdog_init()
{
	if (const char *e = getenv("WDTFD")) {
		wdt_fd = atoi(e);
		fcntl(wdt_fd, F_SETFD, FD_CLOEXEC);
		unsetenv("WDTFD");
	} else if (getpid() == 1 && in_initial_pid_ns() && access("/dev/watchdog", W_OK) == 0) {
		wdt_fd = open("/dev/watchdog", O_WRONLY | O_CLOEXEC);
	}
	if (wdt_fd < 0)
		return;
	int timeout = 30;
	ioctl(wdt_fd, WDIOC_SETTIMEOUT, &timeout);
	feed_timer.cb = feed;
	feed(&feed_timer);
}

void watchdog_close()
{
	if (wdt_fd < 0)
		return;
	// the magic close: a halt is no hang
	(void)!write(wdt_fd, "V", 1);
	close(wdt_fd);
	wdt_fd = -1;
}
