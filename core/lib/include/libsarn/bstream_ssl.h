/*
 * TLS over a buffered stream. The adapter is a module of its own
 * (libsarn-ssl.so), loaded at run time by the programs that speak TLS: they
 * dlopen it and take the one exported table `bstream_ssl_ops`, so that
 * nothing links the TLS library unless it is used.
 *
 * `struct bstream_ssl` embeds the plain-text stream its owner reads and
 * writes like any other (`stream`: notify_read, notify_write, notify_state,
 * bstream_write, ...); underneath, the layer reads and writes the cipher
 * text on `conn`, another stream (normally a bstream_fd), whose callbacks
 * it takes over. The owner frees `stream` first, then `conn`.
 */
#ifndef LIBSARN_BSTREAM_SSL_H
#define LIBSARN_BSTREAM_SSL_H

#include <libsarn/bstream.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bstream_ssl_ctx;

struct bstream_ssl {
	struct bstream stream; /* plain text, the owner's */
	struct bstream *conn;  /* cipher text */
	struct bstream_ssl_ctx *ctx;
	void *ssl;
	char *peer_cn;
	bool server;
	bool connected;
	bool want_write;
	bool error;
	/* The handshake finished (optional). */
	void (*notify_connected)(struct bstream_ssl *s);
	/* The handshake or the session failed; notify_state follows (optional). */
	void (*notify_error)(struct bstream_ssl *s, int error, const char *text);
	/* A client's check of the server certificate failed (optional; the
	 * connection is refused either way). */
	void (*notify_verify_error)(struct bstream_ssl *s, int error, const char *text);
	struct sloop_timeout resume; /* library use */
};

struct bstream_ssl_ops {
	struct bstream_ssl_ctx *(*context_new)(bool server);
	/* 0 or -1. Certificate chain and key in PEM files. */
	int (*context_set_crt_file)(struct bstream_ssl_ctx *ctx, const char *file);
	int (*context_set_key_file)(struct bstream_ssl_ctx *ctx, const char *file);
	/* Trusted authorities of a client context. */
	int (*context_add_ca_crt_file)(struct bstream_ssl_ctx *ctx, const char *file);
	void (*context_free)(struct bstream_ssl_ctx *ctx);

	/* Starts TLS on `conn` (the handshake runs as data arrives; a client
	 * sends its hello at once). 0 or -1. */
	int (*init)(struct bstream_ssl *s, struct bstream *conn, struct bstream_ssl_ctx *ctx,
	            bool server);
	/* The name a client expects in the server's certificate. */
	int (*set_peer_cn)(struct bstream_ssl *s, const char *name);
};

extern const struct bstream_ssl_ops bstream_ssl_ops;

#ifdef __cplusplus
}
#endif

#endif
