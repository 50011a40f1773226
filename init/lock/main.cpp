// lock: advisory file locks for shell scripts.
//
//   lock [-s] <file>   take the lock (shared with -s), waiting until it is
//                      free; a background holder keeps it until `lock -u`
//   lock -u <file>     release it: end every holder recorded in the file
//   lock -w <file>     wait until nobody holds the lock (with -s: until no
//                      exclusive holder does), without taking it
#include "lock.h"

#include <cstdio>
#include <unistd.h>

namespace
{

int usage()
{
	fprintf(stderr, "Usage: lock [-suw] <file>\n"
	                "\t-s\ttake a shared lock\n"
	                "\t-u\trelease the lock\n"
	                "\t-w\twait until the lock is free, without taking it\n");
	return 1;
}

} // namespace

int main(int argc, char **argv)
{
	bool shared = false, unlock = false, wait = false;
	int opt;
	while ((opt = getopt(argc, argv, "suw")) != -1) {
		switch (opt) {
		case 's':
			shared = true;
			break;
		case 'u':
			unlock = true;
			break;
		case 'w':
			wait = true;
			break;
		default:
			return usage();
		}
	}
	if (optind != argc - 1 || (unlock && wait))
		return usage();
	const char *path = argv[optind];
	if (unlock)
		return lock_release(path);
	if (wait)
		return lock_wait_free(path, shared);
	return lock_take(path, shared);
}
