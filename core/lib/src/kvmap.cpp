#include <libsarn/avl_cmp.h>
#include <libsarn/kvmap.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{

kvmap_node *find(kvmap *kv, const char *name)
{
	avl_node *n = avl_find(&kv->avl, name);
	return n ? container_of(n, kvmap_node, avl) : nullptr;
}

void drop(kvmap *kv, kvmap_node *node)
{
	avl_delete(&kv->avl, &node->avl);
	free(node);
}

} // namespace

extern "C" void kvmap_init(struct kvmap *kv, kvmap_len_fn get_len)
{
	avl_init(&kv->avl, avl_strcmp, false, nullptr);
	kv->get_len = get_len;
}

extern "C" int kvmap_set(struct kvmap *kv, const char *name, const void *value)
{
	kvmap_node *old = find(kv, name);
	if (!value) {
		if (old)
			drop(kv, old);
		return 0;
	}
	size_t vlen =
	        kv->get_len ? kv->get_len(kv, value) : strlen(static_cast<const char *>(value)) + 1;
	size_t nlen = strlen(name) + 1;
	// The value goes first so that it keeps malloc's alignment.
	size_t voff = (sizeof(kvmap_node) + alignof(max_align_t) - 1) & ~(alignof(max_align_t) - 1);
	auto *node = static_cast<kvmap_node *>(malloc(voff + vlen + nlen));
	if (!node)
		return -ENOMEM;
	node->value = reinterpret_cast<char *>(node) + voff;
	node->name = static_cast<char *>(node->value) + vlen;
	memcpy(node->value, value, vlen);
	memcpy(node->name, name, nlen);
	node->avl.key = node->name;
	if (old)
		drop(kv, old);
	avl_insert(&kv->avl, &node->avl);
	return 0;
}

extern "C" void *kvmap_get(struct kvmap *kv, const char *name)
{
	kvmap_node *n = find(kv, name);
	return n ? n->value : nullptr;
}

extern "C" void kvmap_free(struct kvmap *kv)
{
	kvmap_node *n, *tmp;
	avl_for_each_element_safe(&kv->avl, n, avl, tmp) drop(kv, n);
}
