// brej: the helper behind json_load and json_dump of brej.sh.
//   brej load <namespace>   JSON text on standard input, assignments out
//   brej dump [-i]          json_dump's node stream in, JSON text out
#include "brej.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

int usage()
{
	fprintf(stderr, "Usage: brej load <namespace>\n"
	                "       brej dump [-i]\n"
	                "Reads standard input: JSON text for load (prints shell assignments),\n"
	                "the node stream of json_dump for dump (prints JSON, -i indented).\n");
	return 2;
}

bool read_all(int fd, std::string &buf)
{
	char chunk[65536];
	for (;;) {
		ssize_t n = read(fd, chunk, sizeof(chunk));
		if (n == 0)
			return true;
		if (n < 0)
			return false;
		buf.append(chunk, static_cast<size_t>(n));
	}
}

bool write_all(const std::string &s)
{
	size_t off = 0;
	while (off < s.size()) {
		ssize_t n = write(1, s.data() + off, s.size() - off);
		if (n <= 0)
			return false;
		off += static_cast<size_t>(n);
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	bool load;
	bool indent = false;
	if (argc == 3 && !strcmp(argv[1], "load"))
		load = true;
	else if (argc == 2 && !strcmp(argv[1], "dump"))
		load = false;
	else if (argc == 3 && !strcmp(argv[1], "dump") && !strcmp(argv[2], "-i"))
		load = false, indent = true;
	else
		return usage();

	std::string in, out, err;
	if (!read_all(0, in)) {
		perror("brej: read");
		return 1;
	}
	bool ok = load ? brej_load(in, argv[2], out, err) : brej_dump(in, indent, out, err);
	if (!ok) {
		fprintf(stderr, "brej: %s\n", err.c_str());
		return 1;
	}
	return write_all(out) ? 0 : 1;
}
