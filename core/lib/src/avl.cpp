// AVL tree with parent links; balance = height(right) - height(left).
// Every node is also on the tree's ordered list, so in-order neighbours are
// one link away and the list is updated without walking.
#include <libsarn/avl.h>

#include <algorithm>

namespace
{

avl_node *node_of(list_head *l)
{
	return container_of(l, avl_node, list);
}

void replace_child(avl_tree *tree, avl_node *parent, avl_node *old, avl_node *repl)
{
	if (!parent)
		tree->root = repl;
	else if (parent->left == old)
		parent->left = repl;
	else
		parent->right = repl;
	if (repl)
		repl->parent = parent;
}

avl_node *rotate_left(avl_tree *tree, avl_node *x)
{
	avl_node *y = x->right;
	x->right = y->left;
	if (y->left)
		y->left->parent = x;
	replace_child(tree, x->parent, x, y);
	y->left = x;
	x->parent = y;
	x->balance = static_cast<signed char>(x->balance - 1 - std::max<int>(y->balance, 0));
	y->balance = static_cast<signed char>(y->balance - 1 + std::min<int>(x->balance, 0));
	return y;
}

avl_node *rotate_right(avl_tree *tree, avl_node *x)
{
	avl_node *y = x->left;
	x->left = y->right;
	if (y->right)
		y->right->parent = x;
	replace_child(tree, x->parent, x, y);
	y->right = x;
	x->parent = y;
	x->balance = static_cast<signed char>(x->balance + 1 - std::min<int>(y->balance, 0));
	y->balance = static_cast<signed char>(y->balance + 1 + std::max<int>(x->balance, 0));
	return y;
}

// Restores a node whose balance reached +-2; returns the subtree's new root.
avl_node *rebalance(avl_tree *tree, avl_node *x)
{
	if (x->balance > 1) {
		if (x->right->balance < 0)
			rotate_right(tree, x->right);
		return rotate_left(tree, x);
	}
	if (x->left->balance > 0)
		rotate_left(tree, x->left);
	return rotate_right(tree, x);
}

// Walks up from `p`, whose subtree on side `left` grew by one.
void fix_insert(avl_tree *tree, avl_node *p, bool left)
{
	while (p) {
		p->balance = static_cast<signed char>(p->balance + (left ? -1 : 1));
		if (p->balance == 0)
			return;
		if (p->balance == 1 || p->balance == -1) {
			avl_node *up = p->parent;
			if (up)
				left = up->left == p;
			p = up;
			continue;
		}
		rebalance(tree, p);
		return;
	}
}

// Walks up from `p`, whose subtree on side `left` shrank by one.
void fix_delete(avl_tree *tree, avl_node *p, bool left)
{
	while (p) {
		p->balance = static_cast<signed char>(p->balance + (left ? 1 : -1));
		if (p->balance == 1 || p->balance == -1)
			return;
		if (p->balance != 0) {
			p = rebalance(tree, p);
			if (p->balance != 0)
				return;
		}
		avl_node *up = p->parent;
		if (up)
			left = up->left == p;
		p = up;
	}
}

// The node whose key is `key`, the first one when duplicates exist; else
// the last node visited (for placing) and the last comparison in *diff.
avl_node *lookup(const avl_tree *tree, const void *key, int *diff)
{
	avl_node *n = tree->root, *last = nullptr;
	*diff = 0;
	while (n) {
		last = n;
		*diff = tree->comp(key, n->key, tree->cmp_ptr);
		if (*diff == 0)
			break;
		n = *diff < 0 ? n->left : n->right;
	}
	return last;
}

} // namespace

extern "C" void avl_init(struct avl_tree *tree, avl_tree_comp comp, bool allow_dups, void *ptr)
{
	INIT_LIST_HEAD(&tree->list_head);
	tree->root = nullptr;
	tree->count = 0;
	tree->allow_dups = allow_dups;
	tree->comp = comp;
	tree->cmp_ptr = ptr;
}

extern "C" int avl_insert(struct avl_tree *tree, struct avl_node *node)
{
	node->parent = node->left = node->right = nullptr;
	node->balance = 0;
	if (!tree->root) {
		tree->root = node;
		list_add(&node->list, &tree->list_head);
		tree->count = 1;
		return 0;
	}
	int diff;
	avl_node *p = lookup(tree, node->key, &diff);
	if (diff == 0) {
		if (!tree->allow_dups)
			return -1;
		// Keep equal keys in insertion order: go past the last equal one.
		while (!avl_is_last(tree, p) &&
		       tree->comp(node->key, node_of(p->list.next)->key, tree->cmp_ptr) == 0)
			p = node_of(p->list.next);
		// Insert right after p: p's right child if free, else the leftmost
		// node of p's right subtree (p's in-order successor) gets a left child.
		if (!p->right) {
			diff = 1;
		} else {
			p = p->right;
			while (p->left)
				p = p->left;
			diff = -1;
		}
	}
	node->parent = p;
	if (diff < 0) {
		p->left = node;
		list_add_tail(&node->list, &p->list);
	} else {
		p->right = node;
		list_add(&node->list, &p->list);
	}
	tree->count++;
	fix_insert(tree, p, diff < 0);
	return 0;
}

extern "C" void avl_delete(struct avl_tree *tree, struct avl_node *node)
{
	avl_node *start;
	bool left;
	if (node->left && node->right) {
		// The successor (no left child) takes the node's place.
		avl_node *s = node_of(node->list.next);
		if (s->parent == node) {
			start = s;
			left = false;
		} else {
			start = s->parent;
			left = true;
			replace_child(tree, s->parent, s, s->right);
			s->right = node->right;
			s->right->parent = s;
		}
		s->left = node->left;
		s->left->parent = s;
		s->balance = node->balance;
		replace_child(tree, node->parent, node, s);
	} else {
		avl_node *child = node->left ? node->left : node->right;
		start = node->parent;
		left = start && start->left == node;
		replace_child(tree, node->parent, node, child);
	}
	list_del(&node->list);
	tree->count--;
	node->parent = node->left = node->right = nullptr;
	fix_delete(tree, start, left);
}

extern "C" struct avl_node *avl_find(const struct avl_tree *tree, const void *key)
{
	int diff;
	avl_node *n = lookup(tree, key, &diff);
	if (!n || diff != 0)
		return nullptr;
	if (tree->allow_dups)
		while (!avl_is_first(tree, n) &&
		       tree->comp(key, node_of(n->list.prev)->key, tree->cmp_ptr) == 0)
			n = node_of(n->list.prev);
	return n;
}

extern "C" struct avl_node *avl_find_ge(const struct avl_tree *tree, const void *key)
{
	int diff;
	avl_node *n = lookup(tree, key, &diff);
	if (!n)
		return nullptr;
	if (diff == 0)
		return avl_find(tree, key);
	if (diff > 0) {
		// key sorts after n: the answer is n's successor.
		if (avl_is_last(tree, n))
			return nullptr;
		n = node_of(n->list.next);
	}
	return n;
}

extern "C" struct avl_node *avl_find_le(const struct avl_tree *tree, const void *key)
{
	int diff;
	avl_node *n = lookup(tree, key, &diff);
	if (!n)
		return nullptr;
	if (diff == 0) {
		// The last of the equal keys.
		while (!avl_is_last(tree, n) &&
		       tree->comp(key, node_of(n->list.next)->key, tree->cmp_ptr) == 0)
			n = node_of(n->list.next);
		return n;
	}
	if (diff < 0) {
		if (avl_is_first(tree, n))
			return nullptr;
		n = node_of(n->list.prev);
	}
	return n;
}
