// blobval: the named value format, checks, the policy parser and builders.
#include <libsarn/blobval.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using bytes = std::vector<uint8_t>;

bytes payload(const blob_attr *attr)
{
	auto p = static_cast<const uint8_t *>(blob_data(attr));
	return bytes(p, p + blob_len(attr));
}

// An exact-size heap copy, so that ASan catches a read past the end.
struct heap {
	uint8_t *p;
	size_t len;
	explicit heap(const bytes &b)
	    : p(static_cast<uint8_t *>(malloc(b.size() ? b.size() : 1))), len(b.size())
	{
		if (!b.empty())
			memcpy(p, b.data(), b.size());
	}
	~heap()
	{
		free(p);
	}
	blob_attr *attr() const
	{
		return reinterpret_cast<blob_attr *>(p);
	}
};

struct Blobval : ::testing::Test {
	blob_buf b{};
	void SetUp() override
	{
		ASSERT_EQ(blob_buf_init(&b, 0), 0);
	}
	void TearDown() override
	{
		blob_buf_free(&b);
	}
};

TEST_F(Blobval, EachTypeHasItsExactLayout)
{
	ASSERT_EQ(blobval_add_u32(&b, "ab", 0x01020304), 0);
	void *arr = blobval_open_array(&b, "l");
	ASSERT_NE(arr, nullptr);
	ASSERT_EQ(blobval_add_string(&b, nullptr, "x"), 0);
	blobval_close_array(&b, arr);
	ASSERT_EQ(blobval_add_bool(&b, "b", true), 0);
	ASSERT_EQ(blobval_add_u16(&b, "c", 0x1234), 0);
	ASSERT_EQ(blobval_add_u64(&b, "d", 0x0102030405060708ull), 0);
	ASSERT_EQ(blobval_add_double(&b, "e", 1.5), 0);
	ASSERT_EQ(blobval_add_field(&b, BLOBVAL_TYPE_UNSPEC, "n", nullptr, 0), 0);
	void *t = blobval_open_nested(&b, "t", false);
	ASSERT_EQ(blobval_add_u32(&b, "v", 1), 0);
	blob_nest_end(&b, t);
	ASSERT_EQ(blobval_add_string(&b, "name", ""), 0);

	EXPECT_EQ(payload(b.head),
	          (bytes{
	                  // int32 "ab": name header 00 02 'a' 'b' NUL + 3 pad
	                  0x85,
	                  0,
	                  0,
	                  16,
	                  0,
	                  2,
	                  'a',
	                  'b',
	                  0,
	                  0,
	                  0,
	                  0,
	                  1,
	                  2,
	                  3,
	                  4,
	                  // array "l" holding the unnamed string "x"
	                  0x81,
	                  0,
	                  0,
	                  20,
	                  0,
	                  1,
	                  'l',
	                  0,
	                  0x83,
	                  0,
	                  0,
	                  10,
	                  0,
	                  0,
	                  0,
	                  0,
	                  'x',
	                  0,
	                  0,
	                  0,
	                  // bool "b"
	                  0x87,
	                  0,
	                  0,
	                  9,
	                  0,
	                  1,
	                  'b',
	                  0,
	                  1,
	                  0,
	                  0,
	                  0,
	                  // int16 "c"
	                  0x86,
	                  0,
	                  0,
	                  10,
	                  0,
	                  1,
	                  'c',
	                  0,
	                  0x12,
	                  0x34,
	                  0,
	                  0,
	                  // int64 "d"
	                  0x84,
	                  0,
	                  0,
	                  16,
	                  0,
	                  1,
	                  'd',
	                  0,
	                  1,
	                  2,
	                  3,
	                  4,
	                  5,
	                  6,
	                  7,
	                  8,
	                  // double "e" = 1.5
	                  0x88,
	                  0,
	                  0,
	                  16,
	                  0,
	                  1,
	                  'e',
	                  0,
	                  0x3f,
	                  0xf8,
	                  0,
	                  0,
	                  0,
	                  0,
	                  0,
	                  0,
	                  // unspecified "n"
	                  0x80,
	                  0,
	                  0,
	                  8,
	                  0,
	                  1,
	                  'n',
	                  0,
	                  // table "t" with int32 "v"
	                  0x82,
	                  0,
	                  0,
	                  20,
	                  0,
	                  1,
	                  't',
	                  0,
	                  0x85,
	                  0,
	                  0,
	                  12,
	                  0,
	                  1,
	                  'v',
	                  0,
	                  0,
	                  0,
	                  0,
	                  1,
	                  // empty string "name": 4-byte name, NUL, 3 pad, NUL value
	                  0x83,
	                  0,
	                  0,
	                  13,
	                  0,
	                  4,
	                  'n',
	                  'a',
	                  'm',
	                  'e',
	                  0,
	                  0,
	                  0,
	                  0,
	                  0,
	                  0,
	          }));
}

TEST_F(Blobval, GettersReadWhatWasAdded)
{
	blobval_add_string(&b, "s", "hello");
	blobval_add_u8(&b, "u8", 0xfe);
	blobval_add_u16(&b, "u16", 0xfedc);
	blobval_add_u32(&b, "u32", 0xfedcba98);
	blobval_add_u64(&b, "u64", 0xfedcba9876543210ull);
	blobval_add_double(&b, "d", -0.1);
	std::vector<std::string> names;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, b.head, rem)
	{
		names.emplace_back(blobval_name(cur));
		EXPECT_TRUE(blobval_check_attr(cur, true));
	}
	ASSERT_EQ(names, (std::vector<std::string>{"s", "u8", "u16", "u32", "u64", "d"}));

	auto a = static_cast<blob_attr *>(blob_data(b.head));
	EXPECT_EQ(blobval_type(a), BLOBVAL_TYPE_STRING);
	EXPECT_STREQ(blobval_get_string(a), "hello");
	EXPECT_EQ(blobval_len(a), 6u);
	a = blob_next(a);
	EXPECT_EQ(blobval_get_u8(a), 0xfe);
	EXPECT_TRUE(blobval_get_bool(a));
	EXPECT_EQ(blobval_get_string(a), nullptr) << "not a string";
	EXPECT_EQ(blobval_get_u32(a), 0u) << "wrong size reads as 0";
	a = blob_next(a);
	EXPECT_EQ(blobval_get_u16(a), 0xfedc);
	a = blob_next(a);
	EXPECT_EQ(blobval_get_u32(a), 0xfedcba98u);
	a = blob_next(a);
	EXPECT_EQ(blobval_get_u64(a), 0xfedcba9876543210ull);
	a = blob_next(a);
	EXPECT_EQ(blobval_get_double(a), -0.1);

	EXPECT_EQ(blobval_get_string(nullptr), nullptr);
	EXPECT_EQ(blobval_get_u32(nullptr), 0u);
	EXPECT_FALSE(blobval_get_bool(nullptr));
}

TEST_F(Blobval, StringBufferCommitsItsRealLength)
{
	char *p = blobval_alloc_string_buffer(&b, "addr", 64);
	ASSERT_NE(p, nullptr);
	snprintf(p, 65, "%s", "192.0.2.1");
	ASSERT_EQ(blobval_add_string_buffer(&b), 0);
	blobval_add_u32(&b, "after", 7);

	blob_buf ref{};
	blob_buf_init(&ref, 0);
	blobval_add_string(&ref, "addr", "192.0.2.1");
	blobval_add_u32(&ref, "after", 7);
	EXPECT_EQ(payload(b.head), payload(ref.head));
	blob_buf_free(&ref);

	EXPECT_EQ(blobval_add_string_buffer(&b), -EINVAL) << "nothing reserved";
	// A string that fills the whole room keeps its NUL.
	p = blobval_alloc_string_buffer(&b, "full", 3);
	memcpy(p, "abcd", 4);
	ASSERT_EQ(blobval_add_string_buffer(&b), 0);
	blob_attr *last = nullptr, *cur;
	size_t rem;
	blobval_for_each_attr(cur, b.head, rem) last = cur;
	ASSERT_NE(last, nullptr);
	EXPECT_STREQ(blobval_get_string(last), "abc");
}

TEST_F(Blobval, CopiesKeepNamesAndSurviveGrowth)
{
	std::string big(220, 'z');
	blobval_add_string(&b, "big", big.c_str());
	auto first = static_cast<blob_attr *>(blob_data(b.head));
	ASSERT_EQ(blobval_add_blob(&b, first), 0);
	first = static_cast<blob_attr *>(blob_data(b.head));
	// Name and value taken from inside the buffer while it grows.
	ASSERT_EQ(blobval_add_field(&b, blobval_type(first), blobval_name(first),
	                            blobval_data(first), blobval_len(first)),
	          0);
	int n = 0;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, b.head, rem)
	{
		EXPECT_STREQ(blobval_name(cur), "big");
		EXPECT_EQ(blobval_get_string(cur), big);
		n++;
	}
	EXPECT_EQ(n, 3);
}

TEST_F(Blobval, RefusesBadArguments)
{
	std::string long_name(65536, 'n');
	EXPECT_EQ(blobval_add_u32(&b, long_name.c_str(), 1), -EINVAL);
	long_name.pop_back();
	EXPECT_EQ(blobval_add_u32(&b, long_name.c_str(), 1), 0);
	EXPECT_EQ(blobval_add_string(&b, "s", nullptr), -EINVAL);
	EXPECT_EQ(blobval_add_field(&b, 9, "x", nullptr, 0), -EINVAL);
	EXPECT_EQ(blobval_add_field(&b, BLOBVAL_TYPE_STRING, "x", nullptr, 3), -EINVAL);
	EXPECT_EQ(blobval_add_field(&b, BLOBVAL_TYPE_STRING, "x", "", BLOB_ATTR_MAX_LEN), -E2BIG);
	blob_buf none{};
	EXPECT_EQ(blobval_add_u32(&none, "x", 1), -EINVAL);
	EXPECT_EQ(blobval_open_table(&none, "x"), nullptr);
}

// One member attribute as bytes: header word, then payload.
bytes member(uint8_t hdr0, const bytes &body)
{
	size_t raw = 4 + body.size();
	bytes out{hdr0, uint8_t(raw >> 16), uint8_t(raw >> 8), uint8_t(raw)};
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

TEST(BlobvalCheck, TableOfMalformedMembers)
{
	struct tcase {
		const char *what;
		bytes attr;
		bool named, unnamed; // with and without a required name
	};
	const tcase cases[] = {
	        {"string", member(0x83, {0, 1, 's', 0, 'x', 0}), true, true},
	        {"string with NULs behind", member(0x83, {0, 1, 's', 0, 'x', 0, 0, 0}), true, true},
	        {"empty string value", member(0x83, {0, 1, 's', 0}), false, false},
	        {"string without NUL", member(0x83, {0, 1, 's', 0, 'x'}), false, false},
	        {"unnamed string", member(0x83, {0, 0, 0, 0, 'x', 0}), false, true},
	        {"not extended", member(0x03, {0, 1, 's', 0, 'x', 0}), false, false},
	        {"unknown type", member(0x89, {0, 1, 's', 0}), false, false},
	        {"no name length", member(0x82, {0}), false, false},
	        {"name past payload", member(0x82, {0, 9, 'a', 'b'}), false, false},
	        {"name without NUL", member(0x82, {0, 1, 's', 'x'}), false, false},
	        {"name header unpadded", member(0x82, {0, 2, 'a', 'b', 0}), false, false},
	        {"empty table", member(0x82, {0, 1, 't', 0}), true, true},
	        {"int32", member(0x85, {0, 1, 'i', 0, 1, 2, 3, 4}), true, true},
	        {"int32 short", member(0x85, {0, 1, 'i', 0, 1, 2, 3}), false, false},
	        {"int32 long", member(0x85, {0, 1, 'i', 0, 1, 2, 3, 4, 5}), false, false},
	        {"int8", member(0x87, {0, 1, 'b', 0, 1}), true, true},
	        {"int8 of 4", member(0x87, {0, 1, 'b', 0, 0, 0, 0, 1}), false, false},
	        {"int16", member(0x86, {0, 1, 'h', 0, 1, 2}), true, true},
	        {"int64 short", member(0x84, {0, 1, 'q', 0, 1, 2, 3, 4}), false, false},
	        {"double", member(0x88, {0, 1, 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0}), true, true},
	        {"double short", member(0x88, {0, 1, 'd', 0, 0, 0, 0, 0}), false, false},
	        {"null with data", member(0x80, {0, 1, 'n', 0, 1}), true, true},
	        {"header only", {0x83, 0, 0, 4}, false, false},
	        {"length below header", {0x83, 0, 0, 2}, false, false},
	};
	for (const auto &c : cases) {
		heap h(c.attr);
		EXPECT_EQ(blobval_check_attr(h.attr(), true), c.named) << c.what;
		EXPECT_EQ(blobval_check_attr(h.attr(), false), c.unnamed) << c.what;
		EXPECT_EQ(blobval_check_attr_len(h.attr(), false, h.len), c.unnamed) << c.what;
	}
	// Truncated or oversized against the bytes really there.
	bytes ok = member(0x85, {0, 1, 'i', 0, 1, 2, 3, 4});
	for (size_t n = 0; n < ok.size(); n++) {
		heap h(bytes(ok.begin(), ok.begin() + long(n)));
		EXPECT_FALSE(blobval_check_attr_len(h.attr(), true, n)) << n;
	}
	heap h(ok);
	EXPECT_TRUE(blobval_check_attr_len(h.attr(), true, ok.size()));
	EXPECT_FALSE(blobval_check_attr(nullptr, false));
}

enum { P_STR, P_INT, P_TABLE, P_ANY, P_BOOL, P_MISSING, P_NONAME, P_COUNT };
const blobval_policy policy[P_COUNT] = {
        [P_STR] = {"str", BLOBVAL_TYPE_STRING},      [P_INT] = {"int", BLOBVAL_TYPE_INT32},
        [P_TABLE] = {"tab", BLOBVAL_TYPE_TABLE},     [P_ANY] = {"any", BLOBVAL_TYPE_UNSPEC},
        [P_BOOL] = {"flag", BLOBVAL_TYPE_BOOL},      [P_MISSING] = {"missing", BLOBVAL_TYPE_STRING},
        [P_NONAME] = {nullptr, BLOBVAL_TYPE_UNSPEC},
};

TEST_F(Blobval, ParseFillsSlotsByNameAndType)
{
	blobval_add_u32(&b, "str", 5);      // wrong type: slot stays empty
	blobval_add_string(&b, "int", "7"); // wrong type
	blobval_add_u32(&b, "int", 1);      // right type
	blobval_add_u32(&b, "int", 2);      // the last one counts
	void *t = blobval_open_table(&b, "tab");
	blobval_add_string(&b, "inner", "x");
	blobval_close_table(&b, t);
	blobval_add_double(&b, "any", 2.5);
	blobval_add_bool(&b, "flag", false);
	blobval_add_string(&b, "strx", "prefix match only"); // name must match exactly
	blobval_add_string(&b, "st", "shorter name");

	blob_attr *tb[P_COUNT];
	ASSERT_EQ(blobval_parse(policy, P_COUNT, tb, blob_data(b.head), blob_len(b.head)), 0);
	EXPECT_EQ(tb[P_STR], nullptr);
	EXPECT_EQ(blobval_get_u32(tb[P_INT]), 2u);
	ASSERT_NE(tb[P_TABLE], nullptr);
	blob_attr *inner[1];
	const blobval_policy ip[] = {{"inner", BLOBVAL_TYPE_STRING}};
	blobval_parse(ip, 1, inner, blobval_data(tb[P_TABLE]), blobval_len(tb[P_TABLE]));
	EXPECT_STREQ(blobval_get_string(inner[0]), "x");
	EXPECT_EQ(blobval_get_double(tb[P_ANY]), 2.5);
	ASSERT_NE(tb[P_BOOL], nullptr);
	EXPECT_FALSE(blobval_get_bool(tb[P_BOOL]));
	EXPECT_EQ(tb[P_MISSING], nullptr);
	EXPECT_EQ(tb[P_NONAME], nullptr);
}

TEST(BlobvalParse, PassesOverMalformedMembersAndReportsBrokenFraming)
{
	bytes data;
	auto add = [&](const bytes &m) {
		data.insert(data.end(), m.begin(), m.end());
		while (data.size() % 4)
			data.push_back(0);
	};
	add(member(0x83, {0, 3, 's', 't', 'r', 0, 'x'}));              // string without NUL
	add(member(0x85, {0, 0, 0, 0, 0, 0, 0, 9}));                   // unnamed member of a table
	add(member(0x85, {0, 3, 'i', 'n', 't', 0, 0, 0, 0, 0, 0, 4})); // good
	add(member(0x83, {0, 3, 's', 't', 'r', 0, 0, 0, 'o', 'k', 0}));
	{
		heap h(data);
		blob_attr *tb[P_COUNT];
		EXPECT_EQ(blobval_parse(policy, P_COUNT, tb, h.p, h.len), 0);
		EXPECT_EQ(blobval_get_u32(tb[P_INT]), 4u);
		EXPECT_STREQ(blobval_get_string(tb[P_STR]), "ok");
	}
	// A header running past the end: what came before is kept.
	data.insert(data.end(), {0x83, 0, 1, 0, 0, 1, 'a'});
	{
		heap h(data);
		blob_attr *tb[P_COUNT];
		EXPECT_EQ(blobval_parse(policy, P_COUNT, tb, h.p, h.len), -EINVAL);
		EXPECT_EQ(blobval_get_u32(tb[P_INT]), 4u);
	}
	blob_attr *tb[1];
	EXPECT_EQ(blobval_parse(policy, 1, nullptr, data.data(), data.size()), -EINVAL);
	EXPECT_EQ(blobval_parse(policy, 1, tb, nullptr, 4), -EINVAL);
	EXPECT_EQ(blobval_parse(policy, 1, tb, nullptr, 0), 0);
	EXPECT_EQ(tb[0], nullptr);
}

TEST_F(Blobval, ParseArrayByPosition)
{
	void *a = blobval_open_array(&b, "list");
	blobval_add_string(&b, nullptr, "eth0");
	blobval_add_string(&b, nullptr, "wrong type");
	blobval_add_u32(&b, nullptr, 3);
	blobval_add_u32(&b, nullptr, 4);
	blobval_close_array(&b, a);
	auto list = static_cast<blob_attr *>(blob_data(b.head));

	const blobval_policy ap[] = {{nullptr, BLOBVAL_TYPE_STRING},
	                             {nullptr, BLOBVAL_TYPE_INT32},
	                             {nullptr, BLOBVAL_TYPE_UNSPEC}};
	blob_attr *tb[3];
	ASSERT_EQ(blobval_parse_array(ap, 3, tb, blobval_data(list), blobval_len(list)), 0);
	EXPECT_STREQ(blobval_get_string(tb[0]), "eth0");
	EXPECT_EQ(tb[1], nullptr);
	EXPECT_EQ(blobval_get_u32(tb[2]), 3u);

	// Array members walk without names, table members need one.
	int n = 0;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, list, rem) n++;
	EXPECT_EQ(n, 4);
	void *t = blobval_open_table(&b, "tab");
	blobval_add_u32(&b, nullptr, 1);
	blobval_add_u32(&b, "named", 2);
	blobval_close_table(&b, t);
	auto tab = blob_next(static_cast<blob_attr *>(blob_data(b.head)));
	n = 0;
	blobval_for_each_attr(cur, tab, rem)
	{
		EXPECT_STREQ(blobval_name(cur), "named");
		n++;
	}
	EXPECT_EQ(n, 1);
}

} // namespace
