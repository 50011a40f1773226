/*
 * Versioned list: an avl tree whose owner is told about every change of a
 * reload. Start a reload with verlist_update, add every entry that is still
 * wanted with verlist_add, then verlist_flush removes what was not added
 * again. The update callback sees (new, old):
 *   (node, NULL)  a new key;
 *   (node, old)   a key added again: `node` replaced `old` in the tree;
 *   (NULL, old)   a key removed by flush or delete.
 * Nodes that left the tree belong to the owner again (free them in the callback).
 */
#ifndef LIBSARN_VERLIST_H
#define LIBSARN_VERLIST_H

#include <libsarn/avl.h>

#ifdef __cplusplus
extern "C" {
#endif

struct verlist_tree;
struct verlist_node;

typedef void (*verlist_update_cb)(struct verlist_tree *tree, struct verlist_node *node_new,
                                  struct verlist_node *node_old);

struct verlist_tree {
	struct avl_tree avl;
	int version;
	verlist_update_cb update;
};

struct verlist_node {
	struct avl_node avl;
	int version;
};

void verlist_init(struct verlist_tree *tree, avl_tree_comp cmp, verlist_update_cb update);
void verlist_add(struct verlist_tree *tree, struct verlist_node *node, const void *key);
void verlist_delete(struct verlist_tree *tree, struct verlist_node *node);
void verlist_flush(struct verlist_tree *tree);
void verlist_flush_all(struct verlist_tree *tree);

static inline void verlist_update(struct verlist_tree *tree)
{
	tree->version++;
}

#define verlist_for_each_element(tree, element, node_member)                                       \
	avl_for_each_element(&(tree)->avl, element, node_member.avl)
#define verlist_for_each_element_safe(tree, element, node_member, ptr)                             \
	avl_for_each_element_safe(&(tree)->avl, element, node_member.avl, ptr)

#ifdef __cplusplus
}
#endif

#endif
