/*
 * libvesk: the client library of the message bus.
 *
 * A context is one connection to veskd. Calls return a bus status (enum
 * vesk_status, 0 for success). Messages handed to callbacks are borrowed
 * until the callback returns; copy them (blob_memdup) to keep them.
 * Records (objects, requests, subscribers, event handlers) are the
 * caller's: zero-initialise them before first use; they stay registered
 * until removed or the context is freed, so remove them before they go
 * out of scope. Do not free the context from inside one of its callbacks.
 * A synchronous call to an object of the same context waits for its
 * time-out: incoming calls are served from the loop only.
 *
 * Outside the event loop the library works synchronously (vesk_invoke,
 * vesk_lookup); with vesk_add_sloop it also serves incoming calls,
 * notifications and events from the loop. While a synchronous call waits,
 * other traffic is kept and handled from the loop afterwards.
 */
#ifndef LIBVESK_H
#define LIBVESK_H

#include <stdbool.h>
#include <stdint.h>

#include <libsarn/avl.h>
#include <libsarn/blobval.h>
#include <libsarn/list.h>
#include <libsarn/sloop.h>

#ifdef __cplusplus
extern "C" {
#endif

enum vesk_status {
	VESK_STATUS_OK = 0,
	VESK_STATUS_INVALID_COMMAND = 1,
	VESK_STATUS_INVALID_ARGUMENT = 2,
	VESK_STATUS_METHOD_NOT_FOUND = 3,
	VESK_STATUS_NOT_FOUND = 4,
	VESK_STATUS_NO_DATA = 5,
	VESK_STATUS_PERMISSION_DENIED = 6,
	VESK_STATUS_TIMEOUT = 7,
	VESK_STATUS_NOT_SUPPORTED = 8,
	VESK_STATUS_UNKNOWN_ERROR = 9,
	VESK_STATUS_CONNECTION_FAILED = 10,
	VESK_STATUS_LAST = VESK_STATUS_CONNECTION_FAILED,
};

struct vesk_context;
struct vesk_object;
struct vesk_request;
struct vesk_request_data;
struct vesk_subscriber;
struct vesk_event_handler;
struct vesk_object_data;

/* A method call on a published object; returns a bus status. */
typedef int (*vesk_handler_t)(struct vesk_context *ctx, struct vesk_object *obj,
                              struct vesk_request_data *req, const char *method,
                              struct blob_attr *msg);
typedef void (*vesk_state_handler_t)(struct vesk_context *ctx, struct vesk_object *obj);
typedef void (*vesk_remove_handler_t)(struct vesk_context *ctx, struct vesk_subscriber *s,
                                      uint32_t id);
typedef void (*vesk_event_handler_t)(struct vesk_context *ctx, struct vesk_event_handler *ev,
                                     const char *type, struct blob_attr *msg);
/* Each reply message of a request (type is VESK_MSG_DATA's value, 2). */
typedef void (*vesk_data_handler_t)(struct vesk_request *req, int type, struct blob_attr *msg);
typedef void (*vesk_fd_handler_t)(struct vesk_request *req, int fd);
typedef void (*vesk_complete_handler_t)(struct vesk_request *req, int ret);
/* One object found by vesk_lookup. */
typedef void (*vesk_lookup_handler_t)(struct vesk_context *ctx, struct vesk_object_data *obj,
                                      void *priv);
typedef void (*vesk_connect_handler_t)(struct vesk_context *ctx);

struct vesk_method {
	const char *name;
	vesk_handler_t handler;
	const struct blobval_policy *policy;
	int n_policy;
};

#define VESK_METHOD(_name, _handler, _policy)                                                      \
	{                                                                                          \
		.name = _name, .handler = _handler, .policy = _policy,                             \
		.n_policy = (int)(sizeof(_policy) / sizeof((_policy)[0]))                          \
	}
#define VESK_METHOD_NOARG(_name, _handler)                                                         \
	{                                                                                          \
		.name = _name, .handler = _handler, .policy = NULL, .n_policy = 0                  \
	}

struct vesk_object_type {
	const char *name;
	const struct vesk_method *methods;
	int n_methods;
};

#define VESK_OBJECT_TYPE(_name, _methods)                                                          \
	{                                                                                          \
		.name = _name, .methods = _methods,                                                \
		.n_methods = (int)(sizeof(_methods) / sizeof((_methods)[0]))                       \
	}

struct vesk_object {
	struct avl_node avl; /* by id, in the context */
	const char *name;    /* the dotted path; NULL for subscribers and handlers */
	uint32_t id;
	const struct vesk_object_type *type;
	/* Called when the object gains its first or loses its last subscriber. */
	vesk_state_handler_t subscribe_cb;
	bool has_subscribers;
	/* Library use: every call without a method of its own goes here. */
	vesk_handler_t catch_all;
	int kind;
	bool registered;
};

/* What vesk_lookup reports of one object. */
struct vesk_object_data {
	uint32_t id;
	uint32_t type_id;
	const char *path;
	struct blob_attr *signature; /* table: method -> {argument: blobval type} */
};

/* An incoming call, handed to a method handler. */
struct vesk_request_data {
	uint32_t object;
	uint32_t peer; /* the caller's client id */
	uint16_t seq;
	bool deferred;
	bool no_reply;
	int fd;           /* a descriptor passed by the caller, or -1; taken by the handler */
	int reply_fd;     /* a descriptor to hand back with the status, or -1 */
	const char *user; /* the caller's user name, when the daemon knows it */
};

/* An outgoing call. */
struct vesk_request {
	struct list_head list;
	struct vesk_context *ctx;
	vesk_data_handler_t data_cb;
	vesk_fd_handler_t fd_cb;
	vesk_complete_handler_t complete_cb;
	void *priv;
	uint32_t peer; /* the object id */
	uint16_t seq;
	int status_code;
	bool status_msg; /* the final status arrived */
	bool blocked;    /* a synchronous wait owns it */
	bool cancelled;
	bool registered; /* waiting for its status */
	bool raw_data;   /* library use: data_cb sees the whole reply body */
	int fd;          /* descriptor that came back with the status, or -1 */
};

struct vesk_subscriber {
	struct vesk_object obj;
	vesk_handler_t cb; /* every notification: method is its type */
	vesk_remove_handler_t remove_cb;
};

struct vesk_event_handler {
	struct vesk_object obj;
	vesk_event_handler_t cb;
	struct list_head patterns; /* library use: kept for reconnects */
};

struct vesk_pending_msg;

struct vesk_context {
	struct sloop_fd sock;
	struct avl_tree objects;
	struct list_head requests;
	struct list_head pending; /* messages kept while a synchronous call waited */
	struct list_head out;     /* unsent output */
	struct list_head in_fds;  /* descriptors received, not yet claimed */
	struct sloop_timeout pending_timer;
	char *sock_path;
	uint32_t local_id;
	uint16_t request_seq;
	bool in_loop;
	bool cancel_poll;
	int stack_depth;
	size_t out_bytes;
	/* Called when the connection to the daemon breaks; the default ends the loop. */
	vesk_connect_handler_t connection_lost;
	/* receive buffer */
	uint8_t *rbuf;
	size_t rlen, rsize;
};

const char *vesk_strerror(int status);

/* NULL: the default socket. NULL when the connection fails (nothing leaks). */
struct vesk_context *vesk_connect(const char *path);
/* Connects again (to `path`, or the context's socket when NULL): objects,
 * subscribers and event handlers are registered anew (objects get new ids);
 * requests in flight end with VESK_STATUS_CONNECTION_FAILED. */
int vesk_reconnect(struct vesk_context *ctx, const char *path);
void vesk_free(struct vesk_context *ctx);
void vesk_add_sloop(struct vesk_context *ctx);

int vesk_lookup(struct vesk_context *ctx, const char *pattern, vesk_lookup_handler_t cb,
                void *priv);
int vesk_lookup_id(struct vesk_context *ctx, const char *path, uint32_t *id);

/* Synchronous calls: wait up to `timeout` ms (<= 0: no limit) and return
 * the final status; `cb` sees each reply message. The daemon answers
 * VESK_STATUS_UNKNOWN_ERROR without passing the call on while the caller
 * (or its user, unless root) has too many bytes of calls unanswered, or
 * the object's owner too much unread input. */
int vesk_invoke_fd(struct vesk_context *ctx, uint32_t obj, const char *method,
                   struct blob_attr *msg, vesk_data_handler_t cb, void *priv, int timeout, int fd);
int vesk_invoke(struct vesk_context *ctx, uint32_t obj, const char *method, struct blob_attr *msg,
                vesk_data_handler_t cb, void *priv, int timeout);

/* Starts a call; set the request's callbacks, then hand it to the loop
 * (vesk_complete_request_async) or wait for it (vesk_complete_request).
 * `fd` (or -1) is passed to the object and closed here. */
int vesk_invoke_async_fd(struct vesk_context *ctx, uint32_t obj, const char *method,
                         struct blob_attr *msg, struct vesk_request *req, int fd);
int vesk_invoke_async(struct vesk_context *ctx, uint32_t obj, const char *method,
                      struct blob_attr *msg, struct vesk_request *req);
void vesk_complete_request_async(struct vesk_context *ctx, struct vesk_request *req);
int vesk_complete_request(struct vesk_context *ctx, struct vesk_request *req, int timeout);
/* Forgets a request: its callbacks never run; late replies are dropped. */
void vesk_abort_request(struct vesk_context *ctx, struct vesk_request *req);

int vesk_add_object(struct vesk_context *ctx, struct vesk_object *obj);
int vesk_remove_object(struct vesk_context *ctx, struct vesk_object *obj);
int vesk_send_reply(struct vesk_context *ctx, struct vesk_request_data *req, struct blob_attr *msg);
/* Keeps `req` open after the handler returns; copy it to `new_req` and
 * finish it later with vesk_complete_deferred_request. */
void vesk_defer_request(struct vesk_context *ctx, struct vesk_request_data *req,
                        struct vesk_request_data *new_req);
void vesk_complete_deferred_request(struct vesk_context *ctx, struct vesk_request_data *req,
                                    int ret);

int vesk_register_subscriber(struct vesk_context *ctx, struct vesk_subscriber *s);
int vesk_unregister_subscriber(struct vesk_context *ctx, struct vesk_subscriber *s);
int vesk_subscribe(struct vesk_context *ctx, struct vesk_subscriber *s, uint32_t id);
int vesk_unsubscribe(struct vesk_context *ctx, struct vesk_subscriber *s, uint32_t id);
/* Sends a notification of `obj` to its subscribers. With timeout < 0 it
 * returns at once; otherwise it waits for the daemon's acknowledgement. */
int vesk_notify(struct vesk_context *ctx, struct vesk_object *obj, const char *type,
                struct blob_attr *msg, int timeout);

/* Receives events whose name matches `pattern` (exact, or a prefix ending
 * in '*'); one handler may be registered for several patterns, so it must
 * start zeroed (apart from cb). */
int vesk_register_event_handler(struct vesk_context *ctx, struct vesk_event_handler *ev,
                                const char *pattern);
int vesk_unregister_event_handler(struct vesk_context *ctx, struct vesk_event_handler *ev);
int vesk_send_event(struct vesk_context *ctx, const char *id, struct blob_attr *data);

/*
 * Staying connected: connects from the loop, and after a loss connects
 * again, retrying after 50 ms, then doubling up to 1 s between tries. The
 * library registers objects, subscribers and event handlers anew on each
 * reconnection; `connected` is where the owner adds its objects the first
 * time and renews what else it keeps with the daemon (lookups by id,
 * subscriptions found by lookup).
 */
struct vesk_auto_connect {
	/* Set by the owner before start when it connected already (the
	 * helper then only watches); otherwise set on the first connection
	 * and kept across losses. */
	struct vesk_context *ctx;
	const char *path; /* NULL: the default socket */
	/* After every connection; `first` on the first one (optional). */
	void (*connected)(struct vesk_auto_connect *ac, bool first);
	/* The connection broke, before any retry (optional);
	 * vesk_auto_connect_stop from here leaves it down. */
	void (*lost)(struct vesk_auto_connect *ac);
	/* library use */
	struct sloop_timeout timer;
	struct list_head list;
	int retry_ms;
	bool active, had_connection;
};

/* Starts: connects now (or watches the owner's connected context) and
 * retries from the loop while that fails. */
void vesk_auto_connect_start(struct vesk_auto_connect *ac);
/* Stops retrying; the context stays as it is, and a later loss is left
 * alone (the loop goes on). */
void vesk_auto_connect_stop(struct vesk_auto_connect *ac);

#ifdef __cplusplus
}
#endif

#endif
