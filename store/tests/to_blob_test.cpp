// dalk_to_blob: options converted by a policy list.
#include "helpers.h"

#include <libdalk/blob.h>

#include <gtest/gtest.h>

namespace
{

TEST(store_to_blob, converts_by_policy)
{
	scratch st;
	st.write("dhcp", "config telsid t\n"
	                 "\toption maindhcp 1\n\toption enabled true\n\toption off 0\n"
	                 "\toption yes yes\n\toption loglevel 4\n\toption mask 0xffffffff\n"
	                 "\toption bad 12x\n\toption ratio 2.5\n\toption name 'a b'\n"
	                 "\tlist ra_flags managed-config\n\tlist ra_flags other-config\n"
	                 "\toption dns '192.0.2.1  192.0.2.2'\n\tlist joined x\n\tlist joined y\n"
	                 "\toption big 5000000000\n\toption unlisted 1\n");
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "dhcp", &p), DALK_OK);
	const blobval_policy policy[] = {
	        {"maindhcp", BLOBVAL_TYPE_BOOL},  {"enabled", BLOBVAL_TYPE_BOOL},
	        {"off", BLOBVAL_TYPE_BOOL},       {"yes", BLOBVAL_TYPE_BOOL},
	        {"loglevel", BLOBVAL_TYPE_INT32}, {"mask", BLOBVAL_TYPE_INT32},
	        {"bad", BLOBVAL_TYPE_INT32},      {"ratio", BLOBVAL_TYPE_DOUBLE},
	        {"name", BLOBVAL_TYPE_STRING},    {"ra_flags", BLOBVAL_TYPE_ARRAY},
	        {"dns", BLOBVAL_TYPE_ARRAY},      {"joined", BLOBVAL_TYPE_STRING},
	        {"big", BLOBVAL_TYPE_INT64},      {"absent", BLOBVAL_TYPE_STRING},
	};
	const dalk_blob_param_list list = {sizeof(policy) / sizeof(policy[0]), policy};
	blob_buf b{};
	blob_buf_init(&b, 0);
	ASSERT_EQ(dalk_to_blob(&b, dalk_lookup_section(ctx, p, "t"), &list), DALK_OK);
	blob_attr *tb[sizeof(policy) / sizeof(policy[0])];
	ASSERT_EQ(blobval_parse(policy, list.n_params, tb, blob_data(b.head), blob_len(b.head)), 0);
	ASSERT_TRUE(tb[0] && tb[1] && tb[2]);
	EXPECT_TRUE(blobval_get_bool(tb[0]));
	EXPECT_TRUE(blobval_get_bool(tb[1]));
	EXPECT_FALSE(blobval_get_bool(tb[2]));
	EXPECT_EQ(tb[3], nullptr); // only 0/false and 1/true are booleans here
	EXPECT_EQ(blobval_get_u32(tb[4]), 4u);
	EXPECT_EQ(blobval_get_u32(tb[5]), 0xffffffffu);
	EXPECT_EQ(tb[6], nullptr);
	EXPECT_DOUBLE_EQ(blobval_get_double(tb[7]), 2.5);
	EXPECT_STREQ(blobval_get_string(tb[8]), "a b");
	auto strings = [](blob_attr *arr) {
		std::string r;
		blob_attr *cur;
		unsigned int rem;
		blobval_for_each_attr(cur, arr, rem) r +=
		        std::string(blobval_get_string(cur)) + ";";
		return r;
	};
	ASSERT_NE(tb[9], nullptr);
	EXPECT_EQ(strings(tb[9]), "managed-config;other-config;");
	EXPECT_EQ(strings(tb[10]), "192.0.2.1;192.0.2.2;");
	EXPECT_STREQ(blobval_get_string(tb[11]), "x y");
	EXPECT_EQ(blobval_get_u64(tb[12]), 5000000000ull);
	EXPECT_EQ(tb[13], nullptr);
	// Nothing outside the list.
	int members = 0;
	blob_attr *cur;
	unsigned int rem;
	blobval_for_each_attr(cur, b.head, rem) members++;
	EXPECT_EQ(members, 11);
	blob_buf_free(&b);
	dalk_free_context(ctx);
}

} // namespace
