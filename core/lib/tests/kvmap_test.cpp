#include <libsarn/kvmap.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(kvmap, copies_replaces_and_removes)
{
	kvmap kv;
	kvmap_init(&kv, nullptr);
	char name[8] = "key", value[8] = "one";
	EXPECT_EQ(kvmap_set(&kv, name, value), 0);
	name[0] = value[0] = 'X'; // the map holds its own copies
	EXPECT_STREQ(static_cast<char *>(kvmap_get(&kv, "key")), "one");
	// Setting a value to itself (pointer into the old node) is safe.
	EXPECT_EQ(kvmap_set(&kv, "key", kvmap_get(&kv, "key")), 0);
	EXPECT_STREQ(static_cast<char *>(kvmap_get(&kv, "key")), "one");
	kvmap_set(&kv, "key", "two");
	kvmap_set(&kv, "a", "");
	EXPECT_STREQ(static_cast<char *>(kvmap_get(&kv, "key")), "two");
	std::vector<std::string> seen;
	kvmap_node *n;
	kvmap_for_each(&kv, n)
	        seen.push_back(std::string(n->name) + "=" + static_cast<char *>(n->value));
	EXPECT_EQ(seen, (std::vector<std::string>{"a=", "key=two"}));
	kvmap_set(&kv, "key", nullptr);
	EXPECT_EQ(kvmap_get(&kv, "key"), nullptr);
	kvmap_free(&kv);
	EXPECT_TRUE(avl_is_empty(&kv.avl));
}

size_t fixed_len(kvmap *, const void *)
{
	return sizeof(double);
}

TEST(kvmap, binary_values_keep_alignment)
{
	kvmap kv;
	kvmap_init(&kv, fixed_len);
	double d = 2.5;
	kvmap_set(&kv, "pi-ish", &d);
	auto *p = static_cast<double *>(kvmap_get(&kv, "pi-ish"));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*p, 2.5);
	kvmap_free(&kv);
}

} // namespace
