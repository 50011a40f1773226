// varnid: the network interface daemon. Parses the command line and runs
// the event loop.
#include "daemon.h"
#include "varnid.h"

#include <libsarn/slog.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [options]\n"
	        "Options:\n"
	        " -s <path>:\t\tPath to the bus socket\n"
	        " -c <path>:\t\tConfiguration directory (default: /etc/config)\n"
	        " -p <path>:\t\tHandler directory (default: /lib/varnid)\n"
	        " -h <path>:\t\tHotplug command (default: /sbin/hotplug-call)\n"
	        " -r <path>:\t\tResolver file (default: /tmp/resolv.conf.d/resolv.conf.auto)\n"
	        " -l <level>:\t\tLog level (syslog priority, default 5)\n"
	        " -S:\t\t\tLog to standard error instead of syslog\n",
	        prog);
}

} // namespace

int main(int argc, char **argv)
{
	int level = LOG_NOTICE;
	bool to_stderr = false;
	int ch;
	while ((ch = getopt(argc, argv, "s:c:p:h:r:l:S")) != -1) {
		switch (ch) {
		case 's':
			paths.socket = optarg;
			break;
		case 'c':
			paths.config_dir = optarg;
			break;
		case 'p':
			paths.lib_dir = optarg;
			break;
		case 'h':
			paths.hotplug_cmd = optarg;
			break;
		case 'r':
			paths.resolv_file = optarg;
			break;
		case 'l':
			level = atoi(optarg);
			break;
		case 'S':
			to_stderr = true;
			break;
		default:
			usage(argv[0]);
			return 1;
		}
	}
	slog_open(to_stderr ? SLOG_STDERR : SLOG_SYSLOG, "varnid");
	slog_threshold(level);
	signal(SIGPIPE, SIG_IGN);

	if (varnid_start() < 0)
		return 1;
	sloop_run();
	// Orderly stop: interfaces down, handlers ended.
	varnid_stop();
	return 0;
}
