/*
 * What one pass of the daemon reads: interface counters from sysfs, the
 * connection tracking table and the load average. Paths are parameters so
 * that the parsers can be tried on fixture files.
 */
#ifndef BWC_SAMPLE_H
#define BWC_SAMPLE_H

#include "ring.h"

#include <cstdint>
#include <cstdio>

namespace bwc
{

// One counter of `<net_dir>/<ifname>/statistics/<field>` (a decimal number
// of at most 31 characters); 0 when it cannot be read.
uint64_t read_counter(const char *net_dir, const char *ifname, const char *field);

// The four counters of an interface into `rec` (time left alone).
void sample_interface(const char *net_dir, const char *ifname, if_record &rec);

// Counts the tracked connections of a conntrack table by protocol, leaving
// out TIME_WAIT and loopback-only connections. false when it cannot be read.
bool count_connections(FILE *table, conn_record &rec);
bool count_connections(const char *path, conn_record &rec);

// The three load averages times 100, truncated. false when unreadable.
bool sample_load(const char *path, load_record &rec);

} // namespace bwc

#endif
