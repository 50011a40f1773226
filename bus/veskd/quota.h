// What one client, one user other than root and all of them together may
// hold of the daemon: connections, calls in flight, buffered input and
// output. Root keeps a reserve of each, so that no other user can lock the
// system's own daemons out of the bus.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct client;

// A client that does not read its messages is dropped rather than
// letting its queue hold the daemon's memory.
constexpr size_t max_out_bytes = 8u << 20;

// Connections: all of them, and those of one user other than root.
constexpr size_t max_clients = 1024;
constexpr size_t root_reserved_clients = 64;
constexpr size_t max_clients_per_user = 64;

// Bytes of calls forwarded and not yet answered, per caller and per user
// other than root; further calls are refused with VESK_STATUS_UNKNOWN_ERROR.
constexpr size_t max_inflight_per_client = 2u << 20;
constexpr size_t max_inflight_per_user = 4u << 20;

// Receive buffers of users other than root, per user and in total; a
// client that would exceed them is not read until others give memory back.
constexpr size_t max_rx_per_user = 8u << 20;
constexpr size_t max_rx_others = 32u << 20;

struct user_usage {
	size_t clients;
	size_t inflight;
	size_t rx;
};

user_usage &usage_of(uid_t uid);
// Whether one more connection of `uid` is taken.
bool quota_may_connect(uid_t uid);
// Whether a call of `len` bytes from `caller` may be queued for `owner`
// (`tracked`: it waits for an answer and counts as in flight). A call
// never overflows its owner's queue, so it cannot get the owner dropped.
bool quota_call_fits(const client *caller, const client *owner, size_t len, bool tracked);
// Whether the receive buffer of `c` may grow by `more` bytes.
bool quota_rx_may_grow(const client *c, size_t more);
// The receive buffer of `c` went from `before` to `after` bytes.
void quota_rx_changed(const client *c, size_t before, size_t after);
