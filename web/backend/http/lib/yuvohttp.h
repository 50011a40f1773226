/* HTTP helpers of the web interface: percent-encoding, header attribute
 * lists and incremental parsers for multipart and URL-encoded bodies.
 * Every text returned is newly allocated (free it); parsers report
 * through their callback. */
#ifndef YUVOHTTP_H
#define YUVOHTTP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
	LH_ENCODE_FULL = 1,
	LH_ENCODE_IF_NEEDED = 2,
	LH_ENCODE_SPACE_PLUS = 4,
	LH_DECODE_STRICT = 1,
	LH_DECODE_IF_NEEDED = 2,
	LH_DECODE_KEEP_PLUS = 4,
	LH_DECODE_PLUS = 8,
};

/* len 0: the text is NUL-terminated. NULL: nothing to change (with the
 * IF_NEEDED flags), a bad escape (DECODE_STRICT) or no memory. */
char *lh_urlencode(const char *s, size_t len, size_t *outlen, int flags);
char *lh_urldecode(const char *s, size_t len, size_t *outlen, int flags);
/* The main value (name NULL) or the named attribute, percent-decoded;
 * NULL when absent or when the list is malformed anywhere before. */
char *lh_header_attribute(const char *s, size_t len, const char *name, size_t *outlen);

enum lh_mpart_event {
	LH_MP_BODY_BEGIN,
	LH_MP_PART_INIT,
	LH_MP_HEADER_NAME,
	LH_MP_HEADER_VALUE,
	LH_MP_PART_BEGIN,
	LH_MP_PART_DATA,
	LH_MP_PART_END,
	LH_MP_BODY_END,
	LH_MP_EOF,
	LH_MP_ERROR,
};

enum lh_urldec_event {
	LH_UD_TUPLE,
	LH_UD_NAME,
	LH_UD_VALUE,
	LH_UD_EOF,
	LH_UD_ERROR,
};

/* A callback answers 1 (true) or 0 (false) where an answer chooses
 * something (PART_INIT, PART_BEGIN, TUPLE) and is ignored elsewhere; a
 * negative answer stops the parser at once, without an ERROR event. */
typedef int (*lh_callback)(void *priv, int event, const char *data, size_t len);

typedef struct lh_mpart lh_mpart;
lh_mpart *lh_mpart_new(void);
void lh_mpart_set_callback(lh_mpart *p, lh_callback cb, void *priv);
/* 0: no limit. */
void lh_mpart_set_size_limit(lh_mpart *p, size_t limit);
/* 0 when the type is multipart with a usable boundary, -1 otherwise. */
int lh_mpart_parse_boundary(lh_mpart *p, const char *content_type);
/* data NULL: end of input. 1 while healthy, 0 after an error. */
int lh_mpart_parse(lh_mpart *p, const char *data, size_t len);
void lh_mpart_free(lh_mpart *p);

typedef struct lh_urldec lh_urldec;
lh_urldec *lh_urldec_new(void);
void lh_urldec_set_callback(lh_urldec *p, lh_callback cb, void *priv);
void lh_urldec_set_size_limit(lh_urldec *p, size_t limit);
int lh_urldec_parse(lh_urldec *p, const char *data, size_t len);
void lh_urldec_free(lh_urldec *p);

#ifdef __cplusplus
}
#endif

#endif
