#include "cli.h"

#include <libsarn/blobval_json.h>

#include <cstdio>
#include <cstdlib>

bool cli_print(const blob_attr *msg, bool one_line)
{
	char *s = blobval_json_format(msg, true, one_line || opts.simple ? -1 : 0);
	if (!s)
		return false;
	printf("%s\n", s);
	free(s);
	return true;
}
