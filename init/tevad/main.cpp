// tevad: process 1 and service manager.
#include "tevad.h"

#include <libsarn/slog.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	int opt;
	while ((opt = getopt(argc, argv, "d")) != -1) {
		switch (opt) {
		case 'd':
			slog_threshold(LOG_DEBUG);
			break;
		default:
			fprintf(stderr, "Usage: %s [-d]\n", argv[0]);
			return 1;
		}
	}
	umask(022);
	setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
	slog_open(SLOG_STDERR | SLOG_SYSLOG, "tevad");
	if (sloop_init() < 0) {
		fprintf(stderr, "tevad: no event loop\n");
		return 1;
	}
	signals_init();
	queues_init();
	state_enter(STATE_EARLY);
	sloop_run();
	sloop_done();
	return 0;
}
