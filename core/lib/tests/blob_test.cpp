// Binary attribute framing: header words, padding, nesting, growth.
#include <libsarn/blob.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using bytes = std::vector<uint8_t>;

bytes raw(const blob_attr *attr)
{
	auto p = reinterpret_cast<const uint8_t *>(attr);
	return bytes(p, p + blob_pad_len(attr));
}

struct buf_fixture : ::testing::Test {
	blob_buf b{};
	void TearDown() override
	{
		blob_buf_free(&b);
	}
};

using BlobBuf = buf_fixture;

TEST_F(BlobBuf, PlainAttributesAreFramedBigEndianAndPadded)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	EXPECT_EQ(raw(b.head), (bytes{0x00, 0x00, 0x00, 0x04}));

	ASSERT_TRUE(blob_put_u32(&b, 3, 0x01020304));
	ASSERT_TRUE(blob_put_string(&b, 5, "ab"));
	void *c = blob_nest_start(&b, 9);
	ASSERT_NE(c, nullptr);
	ASSERT_TRUE(blob_put_u8(&b, 1, 0xff));
	ASSERT_TRUE(blob_put_u16(&b, 2, 0xbeef));
	blob_nest_end(&b, c);
	ASSERT_TRUE(blob_put_u64(&b, 127, 0x0102030405060708ull));

	EXPECT_EQ(raw(b.head),
	          (bytes{
	                  0x00, 0x00, 0x00, 0x34,                         // outer, 52
	                  0x03, 0x00, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04, // u32
	                  0x05, 0x00, 0x00, 0x07, 'a',  'b',  0x00, 0x00, // "ab", NUL, pad
	                  0x09, 0x00, 0x00, 0x14,                         // nest of 20
	                  0x01, 0x00, 0x00, 0x05, 0xff, 0x00, 0x00, 0x00, // u8 + pad
	                  0x02, 0x00, 0x00, 0x06, 0xbe, 0xef, 0x00, 0x00, // u16 + pad
	                  0x7f, 0x00, 0x00, 0x0c, 1,    2,    3,    4,    5, 6, 7, 8, // u64
	          }));
}

TEST_F(BlobBuf, AccessorsAndWalk)
{
	ASSERT_EQ(blob_buf_init(&b, 4), 0);
	blob_put_string(&b, 1, "abc");
	blob_put_u16(&b, 2, 0x1234);
	blob_put_u64(&b, 3, 0xfedcba9876543210ull);
	EXPECT_EQ(blob_id(b.head), 4u);
	EXPECT_FALSE(blob_is_extended(b.head));

	std::vector<unsigned> ids;
	blob_attr *pos;
	size_t rem;
	blob_for_each_attr(pos, b.head, rem)
	{
		ids.push_back(blob_id(pos));
		switch (blob_id(pos)) {
		case 1:
			EXPECT_EQ(blob_raw_len(pos), 8u);
			EXPECT_EQ(blob_len(pos), 4u);
			EXPECT_EQ(blob_pad_len(pos), 8u);
			EXPECT_STREQ(blob_get_string(pos), "abc");
			break;
		case 2:
			EXPECT_EQ(blob_raw_len(pos), 6u);
			EXPECT_EQ(blob_pad_len(pos), 8u);
			EXPECT_EQ(blob_get_u16(pos), 0x1234);
			EXPECT_EQ(blob_get_u64(pos), 0u) << "payload too short reads as 0";
			break;
		case 3:
			EXPECT_EQ(blob_get_u64(pos), 0xfedcba9876543210ull);
			break;
		}
	}
	EXPECT_EQ(rem, 0u);
	EXPECT_EQ(ids, (std::vector<unsigned>{1, 2, 3}));

	int irem; // the walk also works with a signed counter
	int n = 0;
	blob_for_each_attr(pos, b.head, irem) n++;
	EXPECT_EQ(n, 3);
	blob_for_each_attr(pos, (blob_attr *)nullptr, rem) FAIL();
}

TEST(BlobWalk, StopsAtAttributesThatDoNotFit)
{
	struct tcase {
		const char *what;
		bytes data;
		std::vector<unsigned> ids;
	};
	const tcase cases[] = {
	        {"next header inside padding", {0x01, 0, 0, 5, 0xaa, 0x02, 0, 0, 4}, {1}},
	        {"unpadded last", {0x01, 0, 0, 8, 1, 2, 3, 4, 0x02, 0, 0, 5, 9}, {1, 2}},
	        {"length past the end", {0x01, 0, 0, 4, 0x02, 0, 0, 9, 1, 2, 3, 4}, {1}},
	        {"length below the header", {0x01, 0, 0, 4, 0x02, 0, 0, 3, 0x03, 0, 0, 4}, {1}},
	        {"zero length", {0x00, 0, 0, 0, 0x02, 0, 0, 4}, {}},
	        {"short tail", {0x01, 0, 0, 4, 0x02, 0}, {1}},
	        {"empty", {}, {}},
	};
	for (const auto &c : cases) {
		// Copy into an exact-size heap block so that ASan sees any overread.
		auto *p = static_cast<uint8_t *>(malloc(c.data.size() + 1));
		if (!c.data.empty())
			memcpy(p, c.data.data(), c.data.size());
		std::vector<unsigned> ids;
		blob_attr *pos;
		size_t rem;
		blob_for_each_attr_len(pos, p, c.data.size(), rem) ids.push_back(blob_id(pos));
		free(p);
		EXPECT_EQ(ids, c.ids) << c.what;
	}
}

TEST_F(BlobBuf, GrowsInWholeBlocksAndKeepsContent)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	EXPECT_EQ(b.buflen, 256u);
	std::string big(300, 'x');
	ASSERT_TRUE(blob_put_string(&b, 1, big.c_str()));
	// 4 outer + 4 header + 301 payload padded to 304 = 312 bytes in use.
	EXPECT_EQ(blob_raw_len(b.head), 312u);
	EXPECT_EQ(b.buflen, 512u);
	for (int i = 0; i < 100; i++) {
		ASSERT_TRUE(blob_put_u32(&b, 2, uint32_t(i)));
		EXPECT_EQ(b.buflen % 256, 0u);
		EXPECT_LT(b.buflen - blob_raw_len(b.head), 256u) << "grown by more than one block";
	}
	blob_attr *pos;
	size_t rem;
	int i = -1;
	blob_for_each_attr(pos, b.head, rem)
	{
		if (i < 0)
			EXPECT_EQ(blob_get_string(pos), big);
		else
			EXPECT_EQ(blob_get_u32(pos), uint32_t(i));
		i++;
	}
	EXPECT_EQ(i, 100);

	// Reuse keeps the storage and starts empty.
	size_t len = b.buflen;
	ASSERT_EQ(blob_buf_init(&b, 7), 0);
	EXPECT_EQ(b.buflen, len);
	EXPECT_EQ(raw(b.head), (bytes{0x07, 0, 0, 4}));
}

TEST_F(BlobBuf, CopyFromInsideTheBufferSurvivesGrowth)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	std::string s(200, 'q');
	blob_attr *first = blob_put_string(&b, 1, s.c_str());
	ASSERT_TRUE(first);
	// The copy needs a new block: the source moves with the storage.
	blob_attr *copy = blob_put_raw(&b, first, blob_raw_len(first));
	ASSERT_TRUE(copy);
	EXPECT_GT(b.buflen, 256u);
	auto head = reinterpret_cast<blob_attr *>(blob_data(b.head));
	EXPECT_TRUE(blob_attr_equal(head, blob_next(head)));
	EXPECT_EQ(blob_get_string(blob_next(head)), s);
}

TEST_F(BlobBuf, RefusesWhatTheHeaderCannotExpress)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	EXPECT_EQ(blob_buf_init(&b, 128), -EINVAL);
	EXPECT_EQ(blob_new(&b, 1, BLOB_ATTR_MAX_LEN), nullptr);
	EXPECT_EQ(blob_buf_grow(&b, BLOB_ATTR_MAX_LEN), -E2BIG);
	EXPECT_EQ(blob_raw_len(b.head), 4u) << "a refused add leaves the buffer as it was";
	blob_nest_end(&b, nullptr);
	EXPECT_EQ(raw(b.head), (bytes{0, 0, 0, 4}));

	blob_buf unused{};
	EXPECT_EQ(blob_put_u32(&unused, 1, 1), nullptr) << "not initialised";
}

TEST_F(BlobBuf, NewZeroesAndMemdupCopiesPadded)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	blob_attr *a = blob_new(&b, 6, 5);
	ASSERT_TRUE(a);
	EXPECT_EQ(raw(a), (bytes{6, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
	memcpy(blob_data(a), "hello", 5);
	blob_attr *copy = blob_memdup(a);
	ASSERT_TRUE(copy);
	EXPECT_TRUE(blob_attr_equal(copy, a));
	EXPECT_EQ(raw(copy), raw(a));
	free(copy);
	EXPECT_FALSE(blob_attr_equal(a, nullptr));
	EXPECT_TRUE(blob_attr_equal(nullptr, nullptr));
}

TEST_F(BlobBuf, DeepNestingClosesInOrder)
{
	ASSERT_EQ(blob_buf_init(&b, 0), 0);
	std::vector<void *> cookies;
	for (int i = 0; i < 50; i++) {
		cookies.push_back(blob_nest_start(&b, i % 128));
		ASSERT_NE(cookies.back(), nullptr);
		blob_put_u8(&b, 100, uint8_t(i));
	}
	while (!cookies.empty()) {
		blob_nest_end(&b, cookies.back());
		cookies.pop_back();
	}
	EXPECT_EQ(b.head, b.buf);
	// Each level: 4 header + 8 for the u8; the outer adds 4.
	EXPECT_EQ(blob_raw_len(b.head), 4u + 50 * 12);
	auto level = static_cast<const blob_attr *>(blob_data(b.head));
	for (int i = 0; i < 50; i++) {
		ASSERT_EQ(blob_id(level), unsigned(i));
		EXPECT_EQ(blob_raw_len(level), size_t(50 - i) * 12);
		auto u8 = static_cast<const blob_attr *>(blob_data(level));
		EXPECT_EQ(blob_get_u8(u8), i);
		level = blob_next(u8);
	}
}

} // namespace
