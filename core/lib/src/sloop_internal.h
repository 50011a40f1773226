// State shared by the parts of the event loop.
#pragma once

#include <libsarn/sloop.h>

#include <cstdint>

namespace sloop_internal
{

int64_t now_us();
// Fires every due timer; returns the milliseconds to the next one, -1 if none.
int run_timeouts();
void drop_timeouts();
// Reaps exited children and reports the registered ones.
void reap_children();
void drop_processes();
bool initialised();
// Writes to the self-pipe; safe in a signal handler.
void wake();
// Runs the callbacks of the signals that arrived since the last call.
void run_signals();
void drop_signals();

} // namespace sloop_internal
