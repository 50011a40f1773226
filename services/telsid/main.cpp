// telsid: options, logging, then the daemon's loop.
#include "telsid.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
	openlog("telsid", LOG_PID | LOG_PERROR, LOG_DAEMON);
	int opt;
	while ((opt = getopt(argc, argv, "hl:")) != -1) {
		switch (opt) {
		case 'h':
			printf("== %s Usage ==\n\n  -h, --help   Print this help\n  -l level     "
			       "Specify log "
			       "level 0..7 (default %d)\n",
			       argv[0], config.log_level);
			return 0;
		case 'l':
			config.log_level = atoi(optarg) & 7;
			fprintf(stderr, "Log level set to %d\n", config.log_level);
			break;
		default:
			break;
		}
	}
	telsid_set_loglevel(config.log_level);
	if (sloop_init())
		return 4;
	return telsid_run();
}
