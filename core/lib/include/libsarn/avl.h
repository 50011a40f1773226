/*
 * Balanced (AVL) binary tree over records that embed a `struct avl_node`.
 * The node points at its key, which lives in the record too, so inserting
 * never allocates. Nodes are also chained in key order through `list`,
 * which makes walking, first/last and next/prev cheap.
 *
 * With duplicates allowed, equal keys keep their insertion order and
 * avl_find returns the first of them.
 */
#ifndef LIBSARN_AVL_H
#define LIBSARN_AVL_H

#include <libsarn/list.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Negative, zero or positive as k1 sorts before, with or after k2. */
typedef int (*avl_tree_comp)(const void *k1, const void *k2, void *ptr);

struct avl_node {
	struct list_head list; /* key order */
	struct avl_node *parent;
	struct avl_node *left;
	struct avl_node *right;
	const void *key;
	signed char balance; /* height(right) - height(left), -1..1 */
};

struct avl_tree {
	struct list_head list_head;
	struct avl_node *root;
	unsigned int count;
	bool allow_dups;
	avl_tree_comp comp;
	void *cmp_ptr;
};

#define AVL_TREE_INIT(name, comp_fn, dups, ptr)                                                    \
	{                                                                                          \
		LIST_HEAD_INIT(name.list_head), NULL, 0, dups, comp_fn, ptr                        \
	}
#define AVL_TREE(name, comp_fn, dups, ptr)                                                         \
	struct avl_tree name = AVL_TREE_INIT(name, comp_fn, dups, ptr)

void avl_init(struct avl_tree *tree, avl_tree_comp comp, bool allow_dups, void *ptr);
/* Links `node`, whose key must be set; -1 when the key exists and
 * duplicates are not allowed, 0 otherwise. */
int avl_insert(struct avl_tree *tree, struct avl_node *node);
void avl_delete(struct avl_tree *tree, struct avl_node *node);
struct avl_node *avl_find(const struct avl_tree *tree, const void *key);
/* The first node whose key is >= / the last whose key is <= `key`. */
struct avl_node *avl_find_ge(const struct avl_tree *tree, const void *key);
struct avl_node *avl_find_le(const struct avl_tree *tree, const void *key);

static inline bool avl_is_empty(const struct avl_tree *tree)
{
	return tree->count == 0;
}

static inline bool avl_is_first(const struct avl_tree *tree, const struct avl_node *node)
{
	return tree->list_head.next == &node->list;
}

static inline bool avl_is_last(const struct avl_tree *tree, const struct avl_node *node)
{
	return tree->list_head.prev == &node->list;
}

/* Element helpers: `element` is a record pointer, `member` its avl_node. */
#define avl_element(node, type, member) container_of(node, type, member)
#define _avl_list_elem(lh, element, member)                                                        \
	container_of(container_of(lh, struct avl_node, list), __typeof__(*(element)), member)

#define avl_first_element(tree, element, member)                                                   \
	_avl_list_elem((tree)->list_head.next, element, member)
#define avl_last_element(tree, element, member)                                                    \
	_avl_list_elem((tree)->list_head.prev, element, member)
#define avl_next_element(element, member)                                                          \
	_avl_list_elem((element)->member.list.next, element, member)
#define avl_prev_element(element, member)                                                          \
	_avl_list_elem((element)->member.list.prev, element, member)

/* Sets `element` to the record with `key`, or NULL. */
#define avl_find_element(tree, key, element, member)                                               \
	__extension__({                                                                            \
		struct avl_node *_n = avl_find(tree, key);                                         \
		(element) = _n ? container_of(_n, __typeof__(*(element)), member) : NULL;          \
		(element);                                                                         \
	})

#define avl_for_each_element(tree, element, member)                                                \
	for ((element) = avl_first_element(tree, element, member);                                 \
	     &(element)->member.list != &(tree)->list_head;                                        \
	     (element) = avl_next_element(element, member))

#define avl_for_each_element_reverse(tree, element, member)                                        \
	for ((element) = avl_last_element(tree, element, member);                                  \
	     &(element)->member.list != &(tree)->list_head;                                        \
	     (element) = avl_prev_element(element, member))

/* Survives deleting `element` in the loop body; `ptr` is a scratch record pointer. */
#define avl_for_each_element_safe(tree, element, member, ptr)                                      \
	for ((element) = avl_first_element(tree, element, member),                                 \
	    (ptr) = avl_next_element(element, member);                                             \
	     &(element)->member.list != &(tree)->list_head;                                        \
	     (element) = (ptr), (ptr) = avl_next_element(ptr, member))

#ifdef __cplusplus
}
#endif

#endif
