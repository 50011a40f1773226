/*
 * Conversion of a section into a blobval table, for daemons that take their
 * configuration as bus-style messages.
 */
#ifndef LIBDALK_BLOB_H
#define LIBDALK_BLOB_H

#include <libdalk/dalk.h>
#include <libsarn/blobval.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The options to convert: by name, each with its blobval type. */
struct dalk_blob_param_list {
	int n_params;
	const struct blobval_policy *params;
};

/*
 * Add the section's options named in the list to the open table of `b`, in
 * the section's order, converted to the listed types: strings as they are
 * (list items joined by blanks), integers from decimal or 0x-hex text,
 * booleans only from 0/false and 1/true, doubles, and arrays of strings
 * from list options (a plain option gives its blank-separated words); type
 * 0 keeps strings and lists as they are. A value that does not convert is
 * left out. Returns 0, DALK_ERR_INVAL or DALK_ERR_MEM.
 */
int dalk_to_blob(struct blob_buf *b, struct dalk_section *s, const struct dalk_blob_param_list *p);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
