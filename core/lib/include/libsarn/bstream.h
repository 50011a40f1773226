/*
 * Buffered, callback-driven byte streams. `struct bstream` is the generic
 * part: buffering and the owner's notifications, driven through an
 * operations table by the layer underneath (a descriptor here; other
 * layers, such as TLS, plug in the same way). Embed the stream in your
 * record; the notifications receive the embedded stream.
 *
 * Reading: the layer fills the read side (one 4096-byte buffer by default);
 * notify_read says how much arrived. Look at the data with
 * bstream_get_read_buf and take it with bstream_consume; while the read side
 * is full, reading pauses.
 * Writing: bstream_write and bstream_printf send at once what the
 * descriptor takes and queue the rest (at least two 256-byte buffers,
 * growing as needed; with w.max_buffers set, at most that many
 * buffer lengths are held, and a write that would not fit is refused whole); notify_write runs when
 * the queue drained.
 * notify_state runs once when the stream reached end of file (eof) or failed
 * (write_error); after it the stream is not touched again, so the owner may
 * free it there.
 */
#ifndef LIBSARN_BSTREAM_H
#define LIBSARN_BSTREAM_H

#include <libsarn/sloop.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bstream;

struct bstream_buf {
	struct bstream_buf *next;
	char *data; /* first unconsumed byte */
	char *tail; /* end of valid data */
	char *end;  /* end of storage */
	char head[];
};

struct bstream_buf_list {
	struct bstream_buf *head;
	struct bstream_buf *tail;
	int buffer_len;  /* size of a buffer */
	int min_buffers; /* kept allocated once used */
	int max_buffers; /* queue limit in buffer lengths; 0: unlimited */
	int buffers;     /* allocated */
	int data_bytes;  /* queued */
};

struct bstream_ops {
	/* Writes what the layer takes now: bytes written, 0 when it would
	 * block, -1 on a write error. */
	int (*write)(struct bstream *s, const char *buf, int len);
	/* Arms or disarms the layer's notification for writability. */
	void (*want_write)(struct bstream *s, bool on);
	/* The read side filled up or has room again. */
	void (*read_blocked)(struct bstream *s, bool blocked);
	void (*free)(struct bstream *s);
};

struct bstream {
	const struct bstream_ops *ops;
	struct bstream_buf_list r, w;

	void (*notify_read)(struct bstream *s, int bytes_new);
	void (*notify_write)(struct bstream *s, int bytes);
	void (*notify_state)(struct bstream *s);

	bool eof;
	bool write_error;
	bool read_blocked;
	bool state_notified;
	int written; /* bytes sent since the last notify_write */
	bool *freed; /* set by bstream_free while a layer is inside a callback */
	void *priv;  /* the owner's */
};

struct bstream_fd {
	struct bstream stream;
	struct sloop_fd fd;
};

/* Prepares the generic part for a layer; the owner sets its callbacks
 * afterwards. */
void bstream_init(struct bstream *s, const struct bstream_ops *ops);
/* Watches `fd` (made non-blocking) through the event loop. The descriptor
 * stays the caller's: bstream_free does not close it. */
void bstream_fd_init(struct bstream_fd *sf, int fd);

/* Sends or queues `len` bytes; returns `len`, or -1 after a write error or
 * when the write side's limit would be passed (nothing sent then). */
int bstream_write(struct bstream *s, const void *data, int len);
int bstream_printf(struct bstream *s, const char *format, ...)
        __attribute__((format(printf, 2, 3)));
int bstream_vprintf(struct bstream *s, const char *format, va_list ap)
        __attribute__((format(printf, 2, 0)));
/* Sends what can be sent now; returns the number of bytes still queued. */
int bstream_write_pending(struct bstream *s);
/* The buffered bytes (count in *len), not consumed. */
char *bstream_get_read_buf(struct bstream *s, int *len);
void bstream_consume(struct bstream *s, int len);
/* Stops the layer and releases every buffer. */
void bstream_free(struct bstream *s);

/* Used by layers: append received bytes (returns the room that was there),
 * and the room left in the read side. */
char *bstream_reserve_read(struct bstream *s, int *len);
void bstream_fill_read(struct bstream *s, int len);
void bstream_notify_state(struct bstream *s);
/* Called by a layer when it can write: sends the queue, notifies when it
 * drained. */
void bstream_flush_write(struct bstream *s);

#ifdef __cplusplus
}
#endif

#endif
