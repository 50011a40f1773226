// yuvo-bwc: realtime interface, radio, connection and load samples for the
// graph pages; the client of one run starts or prolongs the sampling daemon.
#include "client.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
	bwc::process_title title(argc, argv);
	bwc::daemon_config cfg;
	const char *self = argv[0] ? argv[0] : "yuvo-bwc";
	int opt;
	// The first of -i, -r, -c and -l is the whole run: a -t after it has
	// no effect.
	while ((opt = getopt(argc, argv, "t:i:r:cl")) != -1) {
		switch (opt) {
		case 't':
			cfg.lifetime = atoi(optarg);
			break;
		case 'i':
			return bwc::client_run(bwc::ring_kind::iface, optarg, cfg, title);
		case 'r':
			return bwc::client_run(bwc::ring_kind::radio, optarg, cfg, title);
		case 'c':
			return bwc::client_run(bwc::ring_kind::conn, nullptr, cfg, title);
		case 'l':
			return bwc::client_run(bwc::ring_kind::load, nullptr, cfg, title);
		default:
			break;
		}
	}
	fprintf(stderr,
	        "Usage:\n\t%s [-t timeout] -i ifname\n\t%s [-t timeout] -r radiodev\n"
	        "\t%s [-t timeout] -c\n\t%s [-t timeout] -l\n",
	        self, self, self, self);
	return 1;
}
