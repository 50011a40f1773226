// What the parts of libvesk share: message I/O and dispatch.
#pragma once

#include "libvesk.h"
#include "vesk_proto.h"

#include <cstddef>

#define VESK_EXPORT __attribute__((visibility("default")))

enum vesk_object_kind { VESK_KIND_OBJECT, VESK_KIND_SUBSCRIBER, VESK_KIND_EVENT };

// One received message, copied out of the receive buffer so that it stays
// valid while callbacks run (and read more).
struct vesk_msg {
	list_head list;
	vesk_msghdr hdr;
	int fd;
	blob_attr *tb[VESK_ATTR_MAX];
	blob_attr *body;
};

struct vesk_out {
	list_head list;
	size_t len, off;
	int fd;
	unsigned char data[];
};

struct vesk_fd_node {
	list_head list;
	int fd;
};

// The pattern list of an event handler (for reconnects).
struct vesk_pattern {
	list_head list;
	char pattern[];
};

namespace vesk
{

// Opens the socket and waits for the daemon's greeting: 0 or -errno.
int open_connection(vesk_context *ctx, const char *path);
void close_connection(vesk_context *ctx);
// Sends one message; `body` is the outer attribute of a blob_buf. `fd`
// (or -1) travels with it and is closed here. Returns a bus status.
int send_msg(vesk_context *ctx, int type, uint16_t seq, uint32_t peer, const blob_attr *body,
             int fd);
// Reads what is there; false when the connection ended.
bool read_input(vesk_context *ctx);
// Moves every complete message from the receive buffer to the pending
// queue; false on a protocol error.
bool collect(vesk_context *ctx);
void flush_output(vesk_context *ctx);
// Handles the pending queue in order.
void process_pending(vesk_context *ctx);
void dispatch(vesk_context *ctx, vesk_msg *msg);
void free_msg(vesk_msg *msg);
// The connection broke: fail requests, tell the owner.
void connection_lost(vesk_context *ctx);

// Requests.
void request_init(vesk_context *ctx, vesk_request *req, uint32_t peer);
int start_request(vesk_context *ctx, vesk_request *req, int type, const blob_attr *body,
                  uint32_t peer, int fd);
int wait_request(vesk_context *ctx, vesk_request *req, int timeout);
void handle_status(vesk_context *ctx, vesk_msg *msg);
void handle_data(vesk_context *ctx, vesk_msg *msg);
void fail_requests(vesk_context *ctx, int status);

// Objects.
vesk_object *find_object(vesk_context *ctx, uint32_t id);
void handle_invoke(vesk_context *ctx, vesk_msg *msg);
void handle_unsubscribe(vesk_context *ctx, vesk_msg *msg);
void handle_subscribers(vesk_context *ctx, vesk_msg *msg);
void handle_event(vesk_context *ctx, vesk_msg *msg);
int register_object(vesk_context *ctx, vesk_object *obj);
int listen_pattern(vesk_context *ctx, vesk_event_handler *ev, const char *pattern);

} // namespace vesk
