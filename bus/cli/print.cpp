#include "cli.h"

#include <libsarn/blobval_json.h>

#include <cstdlib>

bool cli_format(const blob_attr *msg, bool one_line, std::string &out)
{
	char *s = blobval_json_format(msg, true, one_line || opts.simple ? -1 : 0);
	if (!s)
		return false;
	out += s;
	out += '\n';
	free(s);
	return true;
}
