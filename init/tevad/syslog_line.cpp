// Lines of instances' output into the system log under the instance's
// name; before the log daemon listens they go to the console.
#include "tevad.h"

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

int log_fd = -1;

bool log_open()
{
	if (log_fd >= 0)
		return true;
	log_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (log_fd < 0)
		return false;
	sockaddr_un sa{};
	sa.sun_family = AF_UNIX;
	strcpy(sa.sun_path, "/dev/log");
	if (connect(log_fd, (sockaddr *)&sa, sizeof(sa)) < 0) {
		close(log_fd);
		log_fd = -1;
		return false;
	}
	return true;
}

} // namespace

void syslog_line(int prio, const std::string &ident, pid_t pid, const std::string &msg)
{
	char stamp[32];
	time_t now = time(nullptr);
	tm t;
	localtime_r(&now, &t);
	strftime(stamp, sizeof(stamp), "%b %e %H:%M:%S", &t);
	char head[300];
	int n = snprintf(head, sizeof(head), "<%d>%s %.200s[%d]: ", LOG_DAEMON | prio, stamp,
	                 ident.c_str(), (int)pid);
	std::string line = std::string(head, n > 0 ? (size_t)n : 0) + msg;
	for (int attempt = 0; attempt < 2; attempt++) {
		if (!log_open())
			break;
		if (send(log_fd, line.data(), line.size(), MSG_NOSIGNAL) >= 0)
			return;
		// the log daemon restarted: connect again once
		close(log_fd);
		log_fd = -1;
	}
	dprintf(2, "%s[%d]: %s\n", ident.c_str(), (int)pid, msg.c_str());
}
