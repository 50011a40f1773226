// Commits that survive being killed at any point.
//
// A commit moves the package's delta out of the way ("aside") before it
// renames the new package file into place, and drops it after, so that a
// commit cut short never leaves changes for the next one to apply again.
// Until the rename the new package waits under a name that ties it to the
// delta directory:
//
//   <confdir>/.<package>.dalk-XXXXXX              being written
//   <confdir>/.<package>.dalk-XXXXXX.<dev>-<ino>  complete, its delta aside
//   <savedir>/.<package>.commit-XXXXXX            the delta moved aside
//
// An aside whose waiting file still exists has not been committed yet; one
// without it has. Only holders of the delta directory's lock touch either.
#pragma once

#include "internal.h"

#include <string>

namespace dalk
{

// Replace the package file by `data`. With `savefd` (the delta directory's
// locked descriptor) the delta is dropped in the same step.
void commit_package(dalk_context *ctx, const char *name, const std::string &data, int conffd,
                    int savefd);
// Holding both locks (savefd -1 without a delta directory): redo the commits a killed writer left
// between moving the delta aside and the rename, drop the asides of finished ones, and remove
// temporary package files that no one will rename.
void finish_commits(dalk_context *ctx, const char *name, int conffd, int savefd);
// Holding the delta directory's lock: the staged text of commits still to
// be finished, which readers apply before the delta.
std::string pending_commits(dalk_context *ctx, const char *name, int savefd);

} // namespace dalk
