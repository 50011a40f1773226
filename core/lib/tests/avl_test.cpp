#include <libsarn/avl.h>
#include <libsarn/avl_cmp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

struct rec {
	avl_node node;
	std::string key;
	int serial;
};

int int_cmp(const void *a, const void *b, void *)
{
	int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
	return x < y ? -1 : x > y;
}

struct irec {
	avl_node node;
	int key;
	int serial;
};

// Checks the tree's shape: order, parent links, heights and balances.
int check(const avl_tree *t, const avl_node *n, const avl_node *parent)
{
	if (!n)
		return 0;
	EXPECT_EQ(n->parent, parent);
	int l = check(t, n->left, n), r = check(t, n->right, n);
	EXPECT_EQ(n->balance, r - l);
	EXPECT_LE(std::abs(r - l), 1);
	if (n->left) {
		EXPECT_LE(t->comp(n->left->key, n->key, nullptr), 0);
	}
	if (n->right) {
		EXPECT_GE(t->comp(n->right->key, n->key, nullptr), 0);
	}
	return 1 + std::max(l, r);
}

TEST(avl, random_keys_against_std_map)
{
	avl_tree t;
	avl_init(&t, avl_strcmp, false, nullptr);
	std::map<std::string, rec *> ref;
	std::mt19937 rng(42);
	std::vector<rec *> all;
	for (int round = 0; round < 20000; round++) {
		char buf[16];
		snprintf(buf, sizeof(buf), "k%u", unsigned(rng() % 3000));
		std::string k = buf;
		if (rng() % 3) {
			auto *r = new rec{{}, k, round};
			r->node.key = r->key.c_str();
			int ret = avl_insert(&t, &r->node);
			if (ref.count(k)) {
				EXPECT_EQ(ret, -1);
				delete r;
			} else {
				EXPECT_EQ(ret, 0);
				ref[k] = r;
			}
		} else if (auto it = ref.find(k); it != ref.end()) {
			avl_node *n = avl_find(&t, k.c_str());
			ASSERT_EQ(n, &it->second->node);
			avl_delete(&t, n);
			delete it->second;
			ref.erase(it);
		} else {
			EXPECT_EQ(avl_find(&t, k.c_str()), nullptr);
		}
		if (round % 1000 == 0)
			check(&t, t.root, nullptr);
	}
	check(&t, t.root, nullptr);
	ASSERT_EQ(t.count, ref.size());
	auto it = ref.begin();
	rec *r;
	avl_for_each_element(&t, r, node)
	{
		ASSERT_NE(it, ref.end());
		EXPECT_EQ(r->key, it->first);
		++it;
	}
	avl_for_each_element_reverse(&t, r, node)
	{
		--it;
		EXPECT_EQ(r->key, it->first);
	}
	rec *tmp;
	avl_for_each_element_safe(&t, r, node, tmp)
	{
		avl_delete(&t, &r->node);
		delete r;
	}
	EXPECT_TRUE(avl_is_empty(&t));
	EXPECT_EQ(t.root, nullptr);
}

TEST(avl, duplicates_keep_insertion_order)
{
	avl_tree t;
	avl_init(&t, int_cmp, true, nullptr);
	std::mt19937 rng(7);
	std::vector<irec> recs(3000);
	std::multimap<int, int> ref;
	for (int i = 0; i < int(recs.size()); i++) {
		recs[i].key = int(rng() % 100);
		recs[i].serial = i;
		recs[i].node.key = &recs[i].key;
		ASSERT_EQ(avl_insert(&t, &recs[i].node), 0);
		ref.emplace(recs[i].key, i);
	}
	// Delete every third, which moves equal keys around in the tree.
	for (int i = 0; i < int(recs.size()); i += 3) {
		avl_delete(&t, &recs[i].node);
		auto range = ref.equal_range(recs[i].key);
		for (auto it = range.first; it != range.second; ++it)
			if (it->second == i) {
				ref.erase(it);
				break;
			}
	}
	check(&t, t.root, nullptr);
	auto it = ref.begin();
	irec *r;
	avl_for_each_element(&t, r, node)
	{
		ASSERT_NE(it, ref.end());
		EXPECT_EQ(r->key, it->first);
		EXPECT_EQ(r->serial, it->second);
		++it;
	}
	// avl_find gives the first of the equal keys.
	for (int k = 0; k < 100; k++) {
		avl_node *n = avl_find(&t, &k);
		auto first = ref.find(k);
		if (first == ref.end()) {
			EXPECT_EQ(n, nullptr);
			continue;
		}
		ASSERT_NE(n, nullptr);
		EXPECT_EQ(container_of(n, irec, node)->serial, first->second);
	}
}

TEST(avl, find_ge_le)
{
	avl_tree t;
	avl_init(&t, int_cmp, false, nullptr);
	static const int keys[] = {10, 20, 30, 40};
	irec recs[4];
	for (int i = 0; i < 4; i++) {
		recs[i].key = keys[i];
		recs[i].node.key = &recs[i].key;
		avl_insert(&t, &recs[i].node);
	}
	struct {
		int key, ge, le; // -1: none
	} cases[] = {
	        {5, 10, -1}, {10, 10, 10}, {15, 20, 10}, {40, 40, 40}, {45, -1, 40}, {25, 30, 20},
	};
	for (auto &c : cases) {
		avl_node *ge = avl_find_ge(&t, &c.key), *le = avl_find_le(&t, &c.key);
		EXPECT_EQ(ge ? *static_cast<const int *>(ge->key) : -1, c.ge) << c.key;
		EXPECT_EQ(le ? *static_cast<const int *>(le->key) : -1, c.le) << c.key;
	}
	irec *found;
	int k = 30;
	EXPECT_EQ(avl_find_element(&t, &k, found, node), &recs[2]);
	k = 31;
	EXPECT_EQ(avl_find_element(&t, &k, found, node), nullptr);
}

} // namespace
