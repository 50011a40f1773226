#pragma once

#include "internal.h"

#include <string>
#include <string_view>

namespace dalk
{

std::string package_file(dalk_context *ctx, const char *name);
// Read the package file and apply staged changes: those of every delta
// directory, or with `savedir_only` just the save directory's. Throws
// error{DALK_ERR_NOTFOUND} when neither file nor delta exists. The package
// is not linked into the context.
// `locked`: the caller holds the save directory's exclusive lock.
dalk_package *load_package(dalk_context *ctx, const char *name, bool savedir_only,
                           bool locked = false);
// The package file (empty when absent) with `delta` applied, for finishing
// a commit.
dalk_package *load_with_delta(dalk_context *ctx, const char *name, std::string_view delta);

} // namespace dalk
