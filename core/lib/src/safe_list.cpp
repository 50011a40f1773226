// Walks record themselves on the entry they visit next, so that deleting
// that entry can move them on instead of leaving them on a dead link.
#include <libsarn/safe_list.h>

struct safe_list_iterator {
	struct safe_list_iterator **pprev;
	struct safe_list_iterator *next_i;
	struct safe_list *next;
};

namespace
{

safe_list *entry_of(list_head *l)
{
	return container_of(l, safe_list, list);
}

void attach(safe_list_iterator *it, safe_list *e)
{
	it->next = e;
	it->next_i = e->i;
	if (e->i)
		e->i->pprev = &it->next_i;
	e->i = it;
	it->pprev = &e->i;
}

void detach(safe_list_iterator *it)
{
	*it->pprev = it->next_i;
	if (it->next_i)
		it->next_i->pprev = it->pprev;
	it->next = nullptr;
}

} // namespace

extern "C" int safe_list_for_each(struct safe_list *head,
                                  int (*cb)(void *ctx, struct safe_list *entry), void *ctx)
{
	safe_list_iterator it{};
	safe_list *cur = entry_of(head->list.next);
	while (cur != head) {
		attach(&it, entry_of(cur->list.next));
		int ret = cb(ctx, cur);
		safe_list *next = it.next;
		detach(&it);
		if (ret)
			return ret;
		cur = next;
	}
	return 0;
}

extern "C" void safe_list_add(struct safe_list *entry, struct safe_list *head)
{
	entry->i = nullptr;
	list_add_tail(&entry->list, &head->list);
}

extern "C" void safe_list_add_first(struct safe_list *entry, struct safe_list *head)
{
	entry->i = nullptr;
	list_add(&entry->list, &head->list);
}

extern "C" void safe_list_del(struct safe_list *entry)
{
	safe_list *next = entry_of(entry->list.next);
	while (entry->i) {
		safe_list_iterator *it = entry->i;
		detach(it);
		attach(it, next);
	}
	list_del(&entry->list);
}
