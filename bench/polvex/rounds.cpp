// The info block of one interface, printed as the command prints it, and
// the number of netlink requests it took.
#include "commands.h"
#include "nl80211.h"

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	const polvex_ops *iw = polvex_backend(argv[1]);
	if (!iw)
		return 1;
	unsigned long before = nl_requests_sent();
	FILE *out = freopen("/dev/null", "w", stdout);
	print_info(iw, argv[1]);
	fflush(out);
	fprintf(stderr, "%lu\n", nl_requests_sent() - before);
	polvex_finish();
	return 0;
}
