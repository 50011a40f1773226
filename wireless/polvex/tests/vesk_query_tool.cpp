// polvex-test-query <ifname> <field> <len>: the library's status query,
// printing its result and what it left in a buffer that starts as
// "untouched".
#include "polvex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
	if (argc != 4)
		return 2;
	char buf[64] = "untouched";
	size_t len = size_t(atoi(argv[3]));
	if (len > 40)
		return 2;
	int r = polvex_vesk_query(argv[1], argv[2], buf, len);
	printf("%d %s\n", r, buf);
	return 0;
}
