// logd: reads /dev/log into a ring buffer offered on the bus as `log`.
#include "logd.h"

#include <libsarn/sloop.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace
{

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [<options>]\n"
	        "Options:\n"
	        "  -S <size>:\tBuffer size in KiB (default: 64)\n"
	        "  -s <path>:\tSocket to read (default: /dev/log)\n",
	        prog);
}

// The socket is bound as root; the rest runs as the log's own user.
void drop_privileges()
{
	passwd *pw = getpwnam("logd");
	if (!pw || getuid() != 0)
		return;
	if (setgroups(0, nullptr) < 0 || setgid(pw->pw_gid) < 0 || setuid(pw->pw_uid) < 0) {
		fprintf(stderr, "logd: cannot change to the user logd\n");
		exit(1);
	}
}

} // namespace

int main(int argc, char **argv)
{
	const char *path = "/dev/log";
	long kib = 64;
	int ch;
	while ((ch = getopt(argc, argv, "S:s:")) != -1) {
		switch (ch) {
		case 'S':
			kib = strtol(optarg, nullptr, 10);
			if (kib < 1 || kib > 64 * 1024) {
				usage(argv[0]);
				return 1;
			}
			break;
		case 's':
			path = optarg;
			break;
		default:
			usage(argv[0]);
			return 1;
		}
	}
	if (optind < argc) {
		usage(argv[0]);
		return 1;
	}
	signal(SIGPIPE, SIG_IGN);
	if (sloop_init() < 0)
		return 1;
	ring_init((size_t)kib * 1024);
	if (syslog_sock_open(path) < 0) {
		fprintf(stderr, "logd: cannot open %s\n", path);
		return 1;
	}
	drop_privileges();
	log_object_start();
	sloop_run();
	sloop_done();
	return 0;
}
