#include <libsarn/list.h>
#include <libsarn/safe_list.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct item {
	list_head list;
	safe_list sl;
	int v;
};

std::vector<int> values(list_head *h)
{
	std::vector<int> out;
	item *i;
	list_for_each_entry(i, h, list) out.push_back(i->v);
	return out;
}

TEST(list, add_del_splice_and_safe_walk)
{
	LIST_HEAD(h);
	EXPECT_TRUE(list_empty(&h));
	item it[5];
	for (int i = 0; i < 5; i++) {
		it[i].v = i;
		if (i % 2)
			list_add(&it[i].list, &h);
		else
			list_add_tail(&it[i].list, &h);
	}
	EXPECT_EQ(values(&h), (std::vector<int>{3, 1, 0, 2, 4}));
	list_del(&it[0].list);
	list_del(&it[0].list); // twice is harmless
	EXPECT_EQ(values(&h), (std::vector<int>{3, 1, 2, 4}));
	item *p, *n;
	list_for_each_entry_safe(p, n, &h, list) if (p->v % 2) list_del(&p->list);
	EXPECT_EQ(values(&h), (std::vector<int>{2, 4}));
	LIST_HEAD(other);
	list_add_tail(&it[1].list, &other);
	list_splice_tail_init(&h, &other);
	EXPECT_TRUE(list_empty(&h));
	EXPECT_EQ(values(&other), (std::vector<int>{1, 2, 4}));
	EXPECT_EQ(list_first_entry(&other, item, list)->v, 1);
	EXPECT_EQ(list_last_entry(&other, item, list)->v, 4);
}

struct walk {
	safe_list *head;
	item *items;
	std::vector<int> seen;
	// What the callback deletes when it visits an entry: -1 none.
	int del_on[6];
	int del_what[6];
};

int visit(void *ctx, safe_list *e)
{
	auto *w = static_cast<walk *>(ctx);
	item *i = container_of(e, item, sl);
	w->seen.push_back(i->v);
	if (w->del_on[i->v] >= 0)
		safe_list_del(&w->items[w->del_what[i->v]].sl);
	return 0;
}

TEST(safe_list, walk_survives_deletes_from_the_callback)
{
	struct {
		const char *name;
		int del_on[6], del_what[6];
		std::vector<int> seen;
	} cases[] = {
	        {"self", {-1, 1, -1, -1, -1, -1}, {0, 1, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5}},
	        {"next", {-1, 1, -1, -1, -1, -1}, {0, 2, 0, 0, 0, 0}, {0, 1, 3, 4, 5}},
	        {"next, then the new next",
	         {1, -1, 3, -1, -1, -1},
	         {1, 0, 3, 0, 0, 0},
	         {0, 2, 4, 5}},
	        {"last", {0, -1, -1, -1, -1, -1}, {5, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}},
	        {"earlier", {-1, -1, -1, 1, -1, -1}, {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5}},
	};
	for (auto &c : cases) {
		SAFE_LIST(head);
		item items[6];
		for (int i = 0; i < 6; i++) {
			items[i].v = i;
			safe_list_add(&items[i].sl, &head);
		}
		walk w{&head, items, {}, {}, {}};
		for (int i = 0; i < 6; i++) {
			w.del_on[i] = c.del_on[i];
			w.del_what[i] = c.del_what[i];
		}
		EXPECT_EQ(safe_list_for_each(&head, visit, &w), 0);
		EXPECT_EQ(w.seen, c.seen) << c.name;
	}
}

int nested(void *ctx, safe_list *e)
{
	// A walk inside a walk, deleting the entry both walks visit next.
	auto *w = static_cast<walk *>(ctx);
	item *i = container_of(e, item, sl);
	w->seen.push_back(i->v);
	if (i->v == 0) {
		walk inner{w->head, w->items, {}, {-1, -1, -1, -1, -1, -1}, {}};
		inner.del_on[0] = 0;
		inner.del_what[0] = 1;
		safe_list_for_each(w->head, visit, &inner);
		EXPECT_EQ(inner.seen, (std::vector<int>{0, 2, 3}));
	}
	return i->v == 3 ? 7 : 0;
}

TEST(safe_list, nested_walks_and_early_stop)
{
	SAFE_LIST(head);
	item items[6];
	for (int i = 0; i < 4; i++) {
		items[i].v = i;
		safe_list_add(&items[i].sl, &head);
	}
	walk w{&head, items, {}, {}, {}};
	EXPECT_EQ(safe_list_for_each(&head, nested, &w), 7);
	EXPECT_EQ(w.seen, (std::vector<int>{0, 2, 3}));
}

} // namespace
