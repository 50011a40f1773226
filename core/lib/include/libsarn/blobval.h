/*
 * blobval: named, typed values on top of binary attributes (blob.h).
 *
 * A blobval attribute has the extended flag set and its id is the type. Its
 * payload starts with a name header: a big-endian 16-bit name length, the
 * name, a NUL and zero padding to a multiple of 4; the value follows.
 * Integers are big-endian, strings carry their NUL, booleans are int8.
 * Tables hold named members, arrays unnamed ones (name length 0).
 *
 * Received data is walked with blobval_for_each_attr or blobval_parse, which
 * pass over malformed members; the getters are safe on what they yield.
 */
#ifndef LIBSARN_BLOBVAL_H
#define LIBSARN_BLOBVAL_H

#include <libsarn/blob.h>

#ifdef __cplusplus
extern "C" {
#endif

enum blobval_type {
	BLOBVAL_TYPE_UNSPEC = 0, /* no value (JSON null); in a policy: any type */
	BLOBVAL_TYPE_ARRAY = 1,
	BLOBVAL_TYPE_TABLE = 2,
	BLOBVAL_TYPE_STRING = 3,
	BLOBVAL_TYPE_INT64 = 4,
	BLOBVAL_TYPE_INT32 = 5,
	BLOBVAL_TYPE_INT16 = 6,
	BLOBVAL_TYPE_INT8 = 7,
	BLOBVAL_TYPE_BOOL = BLOBVAL_TYPE_INT8,
	BLOBVAL_TYPE_DOUBLE = 8,
	BLOBVAL_TYPE_LAST = BLOBVAL_TYPE_DOUBLE,
};

/* One argument of a table (matched by name) or array (by position). */
struct blobval_policy {
	const char *name;
	int type; /* enum blobval_type; BLOBVAL_TYPE_UNSPEC accepts any type */
};

/* Bytes of the name header for a name of `namelen` bytes. */
static inline size_t blobval_hdrlen(size_t namelen)
{
	return blob_align(2 + namelen + 1);
}

static inline size_t blobval_namelen(const struct blob_attr *attr)
{
	const uint8_t *p = (const uint8_t *)blob_data(attr);
	return ((size_t)p[0] << 8) | p[1];
}

static inline int blobval_type(const struct blob_attr *attr)
{
	return (int)blob_id(attr);
}

static inline const char *blobval_name(const struct blob_attr *attr)
{
	return (const char *)blob_data(attr) + 2;
}

/* The value: for tables and arrays the sequence of members. */
static inline void *blobval_data(const struct blob_attr *attr)
{
	return (char *)blob_data(attr) + blobval_hdrlen(blobval_namelen(attr));
}

static inline size_t blobval_len(const struct blob_attr *attr)
{
	size_t hdr = blobval_hdrlen(blobval_namelen(attr));
	size_t len = blob_len(attr);
	return len < hdr ? 0 : len - hdr;
}

/*
 * Whether one member attribute (already known to fit its container, as the
 * iteration macros ensure) is well formed: extended flag, a known type, a
 * name header inside the payload with its NUL, a non-empty name when
 * `name_required` (table members), a string ending in NUL and integers and
 * doubles of their exact size. Members of tables and arrays are checked when
 * they are walked, not here.
 */
bool blobval_check_attr(const struct blob_attr *attr, bool name_required);
/* The same for an attribute at the start of `len` received bytes. */
bool blobval_check_attr_len(const struct blob_attr *attr, bool name_required, size_t len);

/* Members of a container: a blobval table or array, or a plain (outer)
 * attribute whose whole payload is members. */
static inline void *blobval_members(const struct blob_attr *attr)
{
	return blob_is_extended(attr) ? blobval_data(attr) : blob_data(attr);
}

static inline size_t blobval_members_len(const struct blob_attr *attr)
{
	return blob_is_extended(attr) ? blobval_len(attr) : blob_len(attr);
}

/* Whether `pos` is a well-formed member of the container `attr`. */
static inline bool blobval_member_ok(const struct blob_attr *attr, const struct blob_attr *pos)
{
	return blobval_check_attr(pos,
	                          blob_is_extended(attr) && blob_id(attr) == BLOBVAL_TYPE_TABLE);
}

/*
 * Walk the members of `attr` (a blobval table or array, or an outer
 * attribute such as a received message), passing over malformed members
 * and ending where the framing breaks. `attr` may be NULL.
 */
/* clang-format off */
#define blobval_for_each_attr(pos, attr, rem)					\
	blob_for_each_attr_len(pos, (attr) ? blobval_members(attr) : NULL,	\
			       (attr) ? blobval_members_len(attr) : 0, rem)	\
		if (!blobval_member_ok(attr, pos)) {				\
		} else
/* clang-format on */

/* Walk the blobval members in `len` bytes at `data` (e.g. a message:
 * blob_data(msg), blob_len(msg)); names are not required. */
/* clang-format off */
#define blobval_for_each_attr_len(pos, data, len, rem)				\
	blob_for_each_attr_len(pos, data, len, rem)				\
		if (!blobval_check_attr(pos, false)) {				\
		} else
/* clang-format on */

/*
 * Table by name: tb[i] becomes the member named policy[i].name whose type
 * is policy[i].type (any type for BLOBVAL_TYPE_UNSPEC), or NULL. A member
 * of another type leaves the slot empty; of several members with one name
 * the last one counts; malformed members are passed over. Returns 0, or
 * -EINVAL when the framing of `data` broke off early (slots found before
 * are kept) or the arguments are invalid.
 */
int blobval_parse(const struct blobval_policy *policy, int n, struct blob_attr **tb,
                  const void *data, size_t len);
/* Array by position: tb[i] becomes member i when its type matches. */
int blobval_parse_array(const struct blobval_policy *policy, int n, struct blob_attr **tb,
                        const void *data, size_t len);

/*
 * Building. Every add appends to the innermost open table or array of
 * `buf` (or to the outer attribute) and returns 0 or a negative errno
 * (-ENOMEM, -EINVAL for a name longer than 65535 bytes or a NULL string,
 * -E2BIG beyond the largest expressible length). A NULL name is "".
 */
int blobval_add_field(struct blob_buf *buf, int type, const char *name, const void *data,
                      size_t len);
int blobval_add_string(struct blob_buf *buf, const char *name, const char *str);
int blobval_add_u8(struct blob_buf *buf, const char *name, uint8_t val); /* boolean */
int blobval_add_u16(struct blob_buf *buf, const char *name, uint16_t val);
int blobval_add_u32(struct blob_buf *buf, const char *name, uint32_t val);
int blobval_add_u64(struct blob_buf *buf, const char *name, uint64_t val);
int blobval_add_double(struct blob_buf *buf, const char *name, double val);
/* Append a copy of a blobval attribute, keeping its name. */
int blobval_add_blob(struct blob_buf *buf, const struct blob_attr *attr);

static inline int blobval_add_bool(struct blob_buf *buf, const char *name, bool val)
{
	return blobval_add_u8(buf, name, val ? 1 : 0);
}

/*
 * Open a named table (array when `array`) in place; close it with
 * blob_nest_end or blobval_close_table/array. NULL when there is no room.
 */
void *blobval_open_nested(struct blob_buf *buf, const char *name, bool array);
void *blobval_open_table(struct blob_buf *buf, const char *name);
void *blobval_open_array(struct blob_buf *buf, const char *name);
void blobval_close_table(struct blob_buf *buf, void *cookie);
void blobval_close_array(struct blob_buf *buf, void *cookie);

/*
 * Reserve a named string of up to `maxlen` bytes (zeroed, room for the NUL
 * behind), fill it in place, then commit it with blobval_add_string_buffer,
 * which takes the string's real length; nothing else may be added between.
 */
char *blobval_alloc_string_buffer(struct blob_buf *buf, const char *name, size_t maxlen);
int blobval_add_string_buffer(struct blob_buf *buf);

/*
 * Reads. The attribute may be NULL (an empty slot): the number getters then
 * return 0, blobval_get_string NULL. A value of the wrong size reads as 0,
 * a non-string as NULL.
 */
const char *blobval_get_string(const struct blob_attr *attr);
uint8_t blobval_get_u8(const struct blob_attr *attr);
uint16_t blobval_get_u16(const struct blob_attr *attr);
uint32_t blobval_get_u32(const struct blob_attr *attr);
uint64_t blobval_get_u64(const struct blob_attr *attr);
double blobval_get_double(const struct blob_attr *attr);

static inline bool blobval_get_bool(const struct blob_attr *attr)
{
	return blobval_get_u8(attr) != 0;
}

/*
 * Coercing reads: a number or a boolean out of an attribute of any type,
 * for values that arrive as numbers from one caller and as text from
 * another (the shell, the configuration store). One rule for all:
 * - integer attributes give their value (int8 unsigned, wider ones signed);
 * - strings are read in base 10: an optional sign, then digits, nothing
 *   else ("010" is 10, "0x10", " 5" and "" are no number);
 * - booleans: the strings "0"/"false" and "1"/"true", and numbers (0 false,
 *   anything else true);
 * - other types (tables, arrays, doubles), NULL and values out of range are
 *   no value: the readers return false and leave `*out` alone, the _or
 *   forms return the fallback.
 */
bool blobval_read_int64(const struct blob_attr *attr, int64_t *out);
bool blobval_read_int(const struct blob_attr *attr, int *out);
bool blobval_read_bool(const struct blob_attr *attr, bool *out);
int64_t blobval_int64_or(const struct blob_attr *attr, int64_t fallback);
int blobval_int_or(const struct blob_attr *attr, int fallback);
bool blobval_bool_or(const struct blob_attr *attr, bool fallback);

#ifdef __cplusplus
}
#endif

#endif
