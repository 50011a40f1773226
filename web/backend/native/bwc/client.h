/*
 * The client run: makes sure a sampling daemon runs and prolongs its life,
 * then prints the rows of one ring file.
 */
#ifndef BWC_CLIENT_H
#define BWC_CLIENT_H

#include "daemon.h"
#include "ring.h"
#include "title.h"

namespace bwc
{

// true for a name that selects a file inside the ring directories.
bool ring_name_ok(const char *name);

// The whole run for ring file `kind` (`name` for the per-interface ones);
// the program's exit status. A daemon started here runs `cfg`.
int client_run(ring_kind kind, const char *name, const daemon_config &cfg, process_title &title);

} // namespace bwc

#endif
