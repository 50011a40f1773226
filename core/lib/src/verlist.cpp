#include <libsarn/verlist.h>

extern "C" void verlist_init(struct verlist_tree *tree, avl_tree_comp cmp, verlist_update_cb update)
{
	avl_init(&tree->avl, cmp, false, nullptr);
	tree->version = 1;
	tree->update = update;
}

extern "C" void verlist_add(struct verlist_tree *tree, struct verlist_node *node, const void *key)
{
	node->avl.key = key;
	node->version = tree->version;
	verlist_node *old = nullptr;
	if (avl_node *found = avl_find(&tree->avl, key)) {
		old = container_of(found, verlist_node, avl);
		avl_delete(&tree->avl, found);
	}
	avl_insert(&tree->avl, &node->avl);
	if (tree->update)
		tree->update(tree, node, old);
}

extern "C" void verlist_delete(struct verlist_tree *tree, struct verlist_node *node)
{
	avl_delete(&tree->avl, &node->avl);
	if (tree->update)
		tree->update(tree, nullptr, node);
}

namespace
{

void flush(verlist_tree *tree, bool all)
{
	verlist_node *node, *tmp;
	avl_for_each_element_safe(&tree->avl, node, avl, tmp)
	{
		if (!all && node->version == tree->version)
			continue;
		verlist_delete(tree, node);
	}
}

} // namespace

extern "C" void verlist_flush(struct verlist_tree *tree)
{
	flush(tree, false);
}

extern "C" void verlist_flush_all(struct verlist_tree *tree)
{
	flush(tree, true);
}
