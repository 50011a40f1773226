// wemp: the RPC and session daemon.
#include "wemp.h"

#include <libsarn/slog.h>
#include <libsarn/sloop.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [<options>]\n"
	        "Options:\n"
	        "  -s <path>:\tThe bus socket\n"
	        "  -t <seconds>:\tTime-out of an exec plug-in run, 1 to 600 (default: 120)\n",
	        prog);
}

void stop_cb(sloop_signal *)
{
	sloop_end();
}

sloop_signal sig_term, sig_int;

} // namespace

int main(int argc, char **argv)
{
	wemp_config cfg;
	int ch;
	while ((ch = getopt(argc, argv, "s:t:")) != -1) {
		switch (ch) {
		case 's':
			cfg.socket = optarg;
			break;
		case 't': {
			char *end;
			long t = strtol(optarg, &end, 10);
			if (*optarg == '\0' || *end != '\0' || t < 1 || t > 600) {
				usage(argv[0]);
				return 1;
			}
			cfg.exec_timeout_s = (int)t;
			break;
		}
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
	slog_open(SLOG_SYSLOG, "wemp");
	if (sloop_init() < 0)
		return 1;
	sig_term.signo = SIGTERM;
	sig_term.cb = stop_cb;
	sig_int.signo = SIGINT;
	sig_int.cb = stop_cb;
	sloop_signal_add(&sig_term);
	sloop_signal_add(&sig_int);
	if (!wemp_start(cfg))
		return 1;
	sloop_run();
	wemp_stop();
	sloop_signal_delete(&sig_term);
	sloop_signal_delete(&sig_int);
	sloop_done();
	return 0;
}
