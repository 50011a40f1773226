/*
 * String-keyed map that copies each key and value into a node of its own.
 * Values are strings unless the map is given a length function.
 */
#ifndef LIBSARN_KVMAP_H
#define LIBSARN_KVMAP_H

#include <libsarn/avl.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kvmap;
typedef size_t (*kvmap_len_fn)(struct kvmap *kv, const void *value);

struct kvmap {
	struct avl_tree avl;
	kvmap_len_fn get_len; /* NULL: values are NUL-terminated strings */
};

struct kvmap_node {
	struct avl_node avl;
	char *name;
	void *value;
	/* name and value follow in the same allocation */
};

void kvmap_init(struct kvmap *kv, kvmap_len_fn get_len);
/* Sets `name` to a copy of `value`, replacing an earlier one; a NULL value
 * removes the entry. 0, or -ENOMEM (the old value stays). */
int kvmap_set(struct kvmap *kv, const char *name, const void *value);
void *kvmap_get(struct kvmap *kv, const char *name);
void kvmap_free(struct kvmap *kv);

#define kvmap_for_each(kv, node) avl_for_each_element(&(kv)->avl, node, avl)

#ifdef __cplusplus
}
#endif

#endif
