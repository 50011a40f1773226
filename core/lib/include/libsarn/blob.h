/*
 * Binary attributes: the framing of every bus message and of every
 * structured value passed between daemons.
 *
 * One attribute is a big-endian 32-bit header word followed by its payload,
 * zero-padded to a multiple of 4 bytes:
 *
 *   bit 31      extended flag (set on blobval attributes, see blobval.h)
 *   bits 30-24  attribute id
 *   bits 23-0   length in bytes, header included, padding excluded
 *
 * A container attribute carries a sequence of attributes as its payload.
 * Accessors read the header byte by byte, so attributes need no alignment.
 * They trust the header: walk received data only with the iteration macros
 * below, which stop at the first attribute that does not fit its container.
 *
 * Functions return 0 (or a pointer) on success and a negative errno (or
 * NULL) on failure.
 */
#ifndef LIBSARN_BLOB_H
#define LIBSARN_BLOB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLOB_ATTR_EXTENDED 0x80000000u
#define BLOB_ATTR_ID_MASK 0x7f000000u
#define BLOB_ATTR_ID_SHIFT 24
#define BLOB_ATTR_LEN_MASK 0x00ffffffu
#define BLOB_ATTR_ALIGN 4
#define BLOB_ATTR_HDRLEN 4
/* Largest raw length a header can express. */
#define BLOB_ATTR_MAX_LEN BLOB_ATTR_LEN_MASK
/* A blob_buf's storage is always a whole number of these. */
#define BLOB_BUF_BLOCK 256

struct blob_attr {
	uint32_t id_len; /* big-endian header word; read it with the accessors */
	char data[];
};

/*
 * Builds one outer attribute. Zero-initialise it (or blob_buf_free it)
 * before the first blob_buf_init; initialising it again reuses the storage.
 * `head` is the innermost open container: once every nest is closed it is
 * the outer attribute, the message to send. Pointers into the buffer
 * (head, returned attributes) stay valid only until the next add.
 */
struct blob_buf {
	struct blob_attr *head;
	void *buf;      /* storage, NULL until the first init */
	size_t buflen;  /* storage size in bytes, a multiple of BLOB_BUF_BLOCK */
	size_t pending; /* offset + 1 of a reserved string (blobval.h), 0 if none */
};

static inline uint32_t blob_get_be32(const void *p)
{
	const uint8_t *b = (const uint8_t *)p;
	return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

static inline void blob_set_be32(void *p, uint32_t v)
{
	uint8_t *b = (uint8_t *)p;
	b[0] = (uint8_t)(v >> 24);
	b[1] = (uint8_t)(v >> 16);
	b[2] = (uint8_t)(v >> 8);
	b[3] = (uint8_t)v;
}

static inline uint32_t blob_hdr(const struct blob_attr *attr)
{
	return blob_get_be32(attr);
}

/* Attribute id (bits 30-24). */
static inline unsigned int blob_id(const struct blob_attr *attr)
{
	return (blob_hdr(attr) & BLOB_ATTR_ID_MASK) >> BLOB_ATTR_ID_SHIFT;
}

static inline bool blob_is_extended(const struct blob_attr *attr)
{
	return (blob_hdr(attr) & BLOB_ATTR_EXTENDED) != 0;
}

/* Length including the header, without padding. */
static inline size_t blob_raw_len(const struct blob_attr *attr)
{
	return blob_hdr(attr) & BLOB_ATTR_LEN_MASK;
}

/* Payload length (0 for a malformed header shorter than itself). */
static inline size_t blob_len(const struct blob_attr *attr)
{
	size_t raw = blob_raw_len(attr);
	return raw < BLOB_ATTR_HDRLEN ? 0 : raw - BLOB_ATTR_HDRLEN;
}

static inline size_t blob_align(size_t len)
{
	return (len + BLOB_ATTR_ALIGN - 1) & ~(size_t)(BLOB_ATTR_ALIGN - 1);
}

/* Length including header and padding: the room the attribute takes. */
static inline size_t blob_pad_len(const struct blob_attr *attr)
{
	return blob_align(blob_raw_len(attr));
}

static inline void *blob_data(const struct blob_attr *attr)
{
	return (void *)((const char *)attr + BLOB_ATTR_HDRLEN);
}

static inline struct blob_attr *blob_next(const struct blob_attr *attr)
{
	return (struct blob_attr *)((const char *)attr + blob_pad_len(attr));
}

/* Whether an attribute header at `attr` fits into `rem` remaining bytes. */
static inline bool blob_attr_fits(const struct blob_attr *attr, size_t rem)
{
	size_t raw;
	if (rem < BLOB_ATTR_HDRLEN)
		return false;
	raw = blob_raw_len(attr);
	return raw >= BLOB_ATTR_HDRLEN && raw <= rem;
}

/* Bytes to step over `attr` when `rem` bytes remain (the last attribute of
 * a container may omit its padding). */
static inline size_t blob_step(const struct blob_attr *attr, size_t rem)
{
	size_t pad = blob_pad_len(attr);
	return pad < rem ? pad : rem;
}

static inline bool blob_attr_equal(const struct blob_attr *a, const struct blob_attr *b)
{
	if (!a || !b)
		return a == b;
	return blob_raw_len(a) == blob_raw_len(b) && !memcmp(a, b, blob_raw_len(a));
}

/*
 * Walk the attributes in `len` bytes at `data` (or in the payload of the
 * container `attr`); `rem` is a caller variable of an unsigned or int type.
 * The walk ends at the first attribute that does not fit.
 */
#define blob_for_each_attr_len(pos, data, len, rem)                                                \
	for (rem = (len), pos = (struct blob_attr *)(data); blob_attr_fits(pos, rem);              \
	     rem -= blob_step(pos, rem), pos = blob_next(pos))

#define blob_for_each_attr(pos, attr, rem)                                                         \
	blob_for_each_attr_len(pos, (attr) ? blob_data(attr) : NULL, (attr) ? blob_len(attr) : 0,  \
	                       rem)

/* Reset the buffer to an empty outer attribute with `id`. */
int blob_buf_init(struct blob_buf *buf, int id);
/* Release the storage; the buffer is then as if zero-initialised. */
void blob_buf_free(struct blob_buf *buf);
/* Make room for `extra` more bytes (rounded up to whole blocks). */
int blob_buf_grow(struct blob_buf *buf, size_t extra);

/* Append an attribute with `len` bytes of zeroed payload to the open
 * container; the caller fills blob_data() of the result. */
struct blob_attr *blob_new(struct blob_buf *buf, int id, size_t len);
/* Append an attribute with a copy of `len` bytes at `data` as payload. */
struct blob_attr *blob_put(struct blob_buf *buf, int id, const void *data, size_t len);
/* Append `len` bytes of a complete, already framed attribute as they are. */
struct blob_attr *blob_put_raw(struct blob_buf *buf, const void *data, size_t len);

struct blob_attr *blob_put_string(struct blob_buf *buf, int id, const char *str);
struct blob_attr *blob_put_u8(struct blob_buf *buf, int id, uint8_t val);
struct blob_attr *blob_put_u16(struct blob_buf *buf, int id, uint16_t val);
struct blob_attr *blob_put_u32(struct blob_buf *buf, int id, uint32_t val);
struct blob_attr *blob_put_u64(struct blob_buf *buf, int id, uint64_t val);

/* Typed payload reads of plain attributes; 0 when the payload is too short. */
uint8_t blob_get_u8(const struct blob_attr *attr);
uint16_t blob_get_u16(const struct blob_attr *attr);
uint32_t blob_get_u32(const struct blob_attr *attr);
uint64_t blob_get_u64(const struct blob_attr *attr);
/* The payload as a string, NULL unless it ends in a NUL. */
const char *blob_get_string(const struct blob_attr *attr);

/*
 * Open a container attribute with `id` at the end of the open container;
 * later adds go into it until blob_nest_end(buf, cookie). The cookie is
 * opaque and never NULL on success; NULL means no room, and
 * blob_nest_end(buf, NULL) does nothing.
 */
void *blob_nest_start(struct blob_buf *buf, int id);
void blob_nest_end(struct blob_buf *buf, void *cookie);

/* Heap copy of one attribute (its padded length); free() releases it. */
struct blob_attr *blob_memdup(const struct blob_attr *attr);

#ifdef __cplusplus
}
#endif

#endif
