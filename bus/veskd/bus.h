// The daemon's state: clients, objects, forwarded calls, event listeners.
#pragma once

#include "vesk_proto.h"

#include <libsarn/sloop.h>
#include <libvesk.h> // the status names, shared with the library

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

struct client;

struct object {
	uint32_t id;
	std::string path; // empty for subscribers and event handlers
	client *owner;
	std::vector<uint8_t> signature;    // the SIGNATURE attribute as received, or empty
	std::set<uint32_t> subscribers;    // subscriber objects watching this one
	std::set<uint32_t> watching;       // objects this subscriber watches
	std::vector<std::string> patterns; // events this handler listens to
};

struct out_msg {
	std::vector<uint8_t> data;
	size_t off;
	int fd;
};

// The loop record of a client, with a way back to it.
struct client_sock {
	sloop_fd u;
	client *c;
};

struct client {
	uint32_t id;
	client_sock sock;
	uid_t uid;
	gid_t gid;
	pid_t pid;
	std::string user;
	bool dead;
	std::vector<uint8_t> rbuf;
	size_t rlen;
	bool rx_paused; // not read until memory for its input comes back
	std::deque<out_msg> out;
	size_t out_bytes;
	std::deque<int> in_fds;
	std::set<uint32_t> objects;
	std::deque<std::tuple<uint16_t, uint32_t>>
	        calls;     // (seq, object) of calls made, oldest first
	size_t live_calls; // of those, still waiting for their status
	size_t inflight;   // bytes of those
};

// A call forwarded to an object's owner, waiting for its status.
using call_key = std::tuple<uint32_t, uint16_t, uint32_t>; // caller, seq, object
struct call_rec {
	uint32_t owner; // client id
	uid_t uid;      // the caller's
	size_t bytes;   // as forwarded
};

struct bus {
	std::map<uint32_t, client *> clients;
	std::map<uint32_t, object *> objects;
	std::map<std::string, object *> paths;
	std::map<call_key, call_rec> calls;
	std::vector<client *> dead;
	sloop_timeout reaper;
	uint32_t next_id;
};

extern bus the_bus;

uint32_t bus_new_id();
// Forgets a call in flight; returns the next entry.
std::map<call_key, call_rec>::iterator bus_call_erase(std::map<call_key, call_rec>::iterator it);
client *bus_client(uint32_t id);
object *bus_object(uint32_t id);

// Queues one message for `c` (fd, or -1, is closed here); a client whose
// queue overflows or whose socket failed is dropped.
void client_send(client *c, int type, uint16_t seq, uint32_t peer, const blob_attr *body, int fd);
void client_status(client *c, uint16_t seq, uint32_t peer, int status);
void client_drop(client *c);
void client_accept(int listen_fd);
// The listening socket at `path`: 0 or -errno; closing removes it.
int listener_open(const char *path);
void listener_close(const char *path);
// Stops polling the listening socket for a while (accept fails for want
// of descriptors); resuming is harmless when not paused.
void listener_pause();
void listener_resume();
// Takes over a connected, non-blocking socket of a peer with these credentials.
client *client_new(int fd, uid_t uid, gid_t gid, pid_t pid);
// Runs the pending clean-up of dropped clients now.
void bus_reap();

// Handles one decoded message of `c`.
void handle_message(client *c, const vesk_msghdr &hdr, blob_attr **tb, int fd);
void object_remove(object *o);
void event_broadcast(const char *name, const blob_attr *data);
