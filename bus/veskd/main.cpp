// veskd: the message bus daemon.
#include "acl.h"
#include "bus.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace
{

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [<options>]\n"
	        "Options:\n"
	        "  -s <socket>:\t\tSet the socket path (default: " VESK_DEFAULT_SOCKET ")\n"
	        "  -A <dir>:\t\tSet the ACL file directory (default: /usr/share/acl.d)\n"
	        "\n",
	        prog);
}

} // namespace

int main(int argc, char **argv)
{
	const char *sock_path = VESK_DEFAULT_SOCKET;
	const char *acl_dir = "/usr/share/acl.d";
	int ch;
	while ((ch = getopt(argc, argv, "s:A:")) != -1) {
		switch (ch) {
		case 's':
			sock_path = optarg;
			break;
		case 'A':
			acl_dir = optarg;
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
	openlog("veskd", LOG_PID, LOG_DAEMON);
	signal(SIGPIPE, SIG_IGN);
	acl_load(acl_dir);

	// SIGTERM and SIGINT end the loop, and the socket goes with it.
	if (sloop_init() < 0)
		return 1;
	acl_reload_on_hangup(acl_dir);
	int err = listener_open(sock_path);
	if (err < 0) {
		fprintf(stderr, "Failed to bind to socket %s: %s\n", sock_path, strerror(-err));
		return 1;
	}
	sloop_run();
	// Release every client, so that nothing is held at exit.
	while (!the_bus.clients.empty())
		client_drop(the_bus.clients.begin()->second);
	bus_reap();
	listener_close(sock_path);
	acl_reload_stop();
	sloop_done();
	return 0;
}
