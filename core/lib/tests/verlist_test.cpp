#include <libsarn/avl_cmp.h>
#include <libsarn/verlist.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct entry {
	verlist_node node;
	std::string name;
	int value;
};

std::vector<std::string> events;

void update(verlist_tree *, verlist_node *n, verlist_node *o)
{
	entry *ne = n ? container_of(n, entry, node) : nullptr;
	entry *oe = o ? container_of(o, entry, node) : nullptr;
	if (ne && oe)
		events.push_back("change " + ne->name + " " + std::to_string(oe->value) + "->" +
		                 std::to_string(ne->value));
	else if (ne)
		events.push_back("add " + ne->name);
	else
		events.push_back("remove " + oe->name);
	delete oe;
}

void add(verlist_tree *t, const char *name, int value)
{
	auto *e = new entry{{}, name, value};
	verlist_add(t, &e->node, e->name.c_str());
}

TEST(verlist, reload_reports_added_changed_and_removed)
{
	verlist_tree t;
	verlist_init(&t, avl_strcmp, update);
	events.clear();
	add(&t, "lan", 1);
	add(&t, "wan", 1);
	add(&t, "guest", 1);
	EXPECT_EQ(events, (std::vector<std::string>{"add lan", "add wan", "add guest"}));

	events.clear();
	verlist_update(&t);
	add(&t, "wan", 2);
	add(&t, "lan", 2);
	add(&t, "iot", 2);
	verlist_flush(&t);
	EXPECT_EQ(events, (std::vector<std::string>{"change wan 1->2", "change lan 1->2", "add iot",
	                                            "remove guest"}));
	entry *e;
	std::vector<std::string> names;
	verlist_for_each_element(&t, e, node) names.push_back(e->name);
	EXPECT_EQ(names, (std::vector<std::string>{"iot", "lan", "wan"}));

	// A flush without update keeps everything.
	events.clear();
	verlist_flush(&t);
	EXPECT_TRUE(events.empty());

	verlist_flush_all(&t);
	EXPECT_EQ(events.size(), 3u);
	EXPECT_TRUE(avl_is_empty(&t.avl));
}

} // namespace
