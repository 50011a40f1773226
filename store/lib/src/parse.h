// The package file parser.
#pragma once

#include "internal.h"

#include <string_view>
#include <vector>

namespace dalk
{

// Parse `text` in the file syntax. With `name` everything goes into one new
// package of that name (a leading `package` line is allowed, a further one
// ends the text); without, each `package` line starts a package and
// `single` stops at the second. On a parse error ctx->pctx tells where and
// nothing is returned. The packages are not yet linked into the context.
int parse_text(dalk_context *ctx, std::string_view text, const char *name, bool single,
               std::vector<dalk_package *> &out);

// Read a whole stream (false on a read error).
bool read_stream(FILE *f, std::string &out);

} // namespace dalk
