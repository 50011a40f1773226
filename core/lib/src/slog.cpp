// The common log call: threshold, then standard error, syslog or /dev/kmsg.
#include <libsarn/slog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Plain data only: no constructors run when the library is loaded.
int channels = SLOG_STDERR;
int threshold = LOG_INFO;
int kmsg_fd = -1;
bool syslog_open;
char ident[64] = "sarn";

void to_kmsg(int prio, const char *msg)
{
	if (kmsg_fd < 0)
		kmsg_fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC | O_NOCTTY);
	if (kmsg_fd < 0)
		return;
	// One write per record: the kernel takes each write as one message.
	char line[1024];
	int n = snprintf(line, sizeof(line), "<%d>%s[%d]: %s\n", LOG_DAEMON | (prio & LOG_PRIMASK),
	                 ident, int(getpid()), msg);
	if (n < 0)
		return;
	size_t len = size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1;
	line[len - 1] = '\n';
	ssize_t r = write(kmsg_fd, line, len);
	(void)r;
}

void to_stderr(const char *msg)
{
	size_t len = strlen(msg);
	// The message and its newline in one write, so lines of concurrent
	// writers do not interleave.
	char line[1024];
	if (len && msg[len - 1] == '\n')
		len--;
	if (len > sizeof(line) - 1)
		len = sizeof(line) - 1;
	memcpy(line, msg, len);
	line[len++] = '\n';
	ssize_t r = write(STDERR_FILENO, line, len);
	(void)r;
}

} // namespace

extern "C" {

void slog_open(int ch, const char *id)
{
	if (id) {
		strncpy(ident, id, sizeof(ident) - 1);
		ident[sizeof(ident) - 1] = '\0';
	}
	if (syslog_open && (!(ch & SLOG_SYSLOG) || id)) {
		closelog();
		syslog_open = false;
	}
	if ((ch & SLOG_SYSLOG) && !syslog_open) {
		openlog(ident, LOG_PID, LOG_DAEMON);
		syslog_open = true;
	}
	if (!(ch & SLOG_KMSG) && kmsg_fd >= 0) {
		close(kmsg_fd);
		kmsg_fd = -1;
	}
	channels = ch;
}

void slog_threshold(int prio)
{
	threshold = prio;
}

void slog(int prio, const char *fmt, ...)
{
	if ((prio & LOG_PRIMASK) > threshold)
		return;
	int saved = errno; // keep %m and the caller's errno intact
	char msg[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	if (channels & SLOG_STDERR)
		to_stderr(msg);
	if (channels & SLOG_SYSLOG)
		syslog(prio & LOG_PRIMASK, "%s", msg);
	if (channels & SLOG_KMSG)
		to_kmsg(prio, msg);
	errno = saved;
}

} // extern "C"
