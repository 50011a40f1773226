/*
 * Conversion between blobval and JSON (through json-c).
 *
 * JSON to blobval: objects become tables, arrays arrays, strings strings,
 * booleans int8, integers int32 when they fit and int64 otherwise (integers
 * beyond the int64 range become doubles), other numbers doubles, null an
 * unspecified value. Members with an empty name are left out (a table
 * member needs a name). Nesting deeper than BLOBVAL_JSON_MAX_DEPTH fails.
 *
 * blobval to JSON: the reverse; int8 prints as true/false, an unspecified
 * value as null, a double that is no finite number as null. Doubles print
 * in the shortest form that reads back to the same value and always as a
 * number with a fraction or exponent; strings keep every byte (a NUL inside
 * prints as \u0000). Malformed members are passed over.
 */
#ifndef LIBSARN_BLOBVAL_JSON_H
#define LIBSARN_BLOBVAL_JSON_H

#include <libsarn/blobval.h>

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

#define BLOBVAL_JSON_MAX_DEPTH 64

/* Add every member of the JSON object `obj` to the open table of `buf`.
 * 0, -EINVAL when `obj` is no object or too deep, -ENOMEM. */
int blobval_add_object(struct blob_buf *buf, struct json_object *obj);
/* Add the JSON array `obj`'s elements to the open array of `buf`. */
int blobval_add_json_array(struct blob_buf *buf, struct json_object *obj);
/* Add one JSON value of any type as the member `name`. */
int blobval_add_json_element(struct blob_buf *buf, const char *name, struct json_object *obj);
/* Parse JSON text holding one object (surrounding blanks allowed) and add
 * its members; -EINVAL for invalid text or another type. */
int blobval_add_json_from_string(struct blob_buf *buf, const char *str);
/* The same for the JSON object in a file; -errno when it cannot be read. */
int blobval_add_json_from_file(struct blob_buf *buf, const char *path);

/*
 * Format as JSON text, returned in a malloc()ed string (NULL on failure).
 *
 * members true: `attr` is a container (a blobval table or array, or an
 *   outer attribute like blob_buf.head or a received message) and prints
 *   as a JSON object of its members, or as a JSON array for an array.
 * members false: `attr` is one blobval attribute and only its value prints
 *   (a table as an object, a string as a JSON string, ...).
 *
 * indent < 0 prints compact one-line JSON; indent >= 0 prints one member
 * per line, indented by tabs, the outer level by `indent` tabs.
 */
char *blobval_json_format(const struct blob_attr *attr, bool members, int indent);

#ifdef __cplusplus
}
#endif

#endif
