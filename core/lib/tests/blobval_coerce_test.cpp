#include <libsarn/blobval.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>

namespace
{

enum kind { STR, I8, I16, I32, I64, DBL, TABLE, NONE };

struct value {
	kind k;
	const char *s = nullptr;
	int64_t n = 0;
};

blob_attr *build(blob_buf &b, const value &v)
{
	blob_buf_init(&b, 0);
	switch (v.k) {
	case STR:
		blobval_add_string(&b, "v", v.s);
		break;
	case I8:
		blobval_add_u8(&b, "v", uint8_t(v.n));
		break;
	case I16:
		blobval_add_u16(&b, "v", uint16_t(v.n));
		break;
	case I32:
		blobval_add_u32(&b, "v", uint32_t(v.n));
		break;
	case I64:
		blobval_add_u64(&b, "v", uint64_t(v.n));
		break;
	case DBL:
		blobval_add_double(&b, "v", 1.0);
		break;
	case TABLE:
		blobval_close_table(&b, blobval_open_table(&b, "v"));
		break;
	case NONE:
		return nullptr;
	}
	return static_cast<blob_attr *>(blob_data(b.head));
}

TEST(blobval_coerce, numbers_in_base_10_from_any_integer_type_or_text)
{
	struct row {
		value v;
		std::optional<int64_t> n64;
		std::optional<int> n;
	} rows[] = {
	        {{STR, "010"}, 10, 10},
	        {{STR, "-42"}, -42, -42},
	        {{STR, "+7"}, 7, 7},
	        {{STR, "0x10"}, {}, {}},
	        {{STR, " 5"}, {}, {}},
	        {{STR, "5 "}, {}, {}},
	        {{STR, ""}, {}, {}},
	        {{STR, "-"}, {}, {}},
	        {{STR, "12abc"}, {}, {}},
	        {{STR, "2147483648"}, 2147483648LL, {}},
	        {{STR, "-2147483648"}, INT_MIN, INT_MIN},
	        {{STR, "9223372036854775807"}, INT64_MAX, {}},
	        {{STR, "-9223372036854775808"}, INT64_MIN, {}},
	        {{STR, "9223372036854775808"}, {}, {}},
	        {{I8, nullptr, 200}, 200, 200},
	        {{I16, nullptr, -3}, -3, -3},
	        {{I32, nullptr, -1}, -1, -1},
	        {{I64, nullptr, int64_t(1) << 40}, int64_t(1) << 40, {}},
	        {{DBL}, {}, {}},
	        {{TABLE}, {}, {}},
	        {{NONE}, {}, {}},
	};
	for (auto &r : rows) {
		blob_buf b{};
		blob_attr *a = build(b, r.v);
		SCOPED_TRACE(r.v.s ? r.v.s : std::to_string(r.v.k));
		int64_t n64 = 99;
		EXPECT_EQ(blobval_read_int64(a, &n64), r.n64.has_value());
		EXPECT_EQ(n64, r.n64.value_or(99));
		int n = 99;
		EXPECT_EQ(blobval_read_int(a, &n), r.n.has_value());
		EXPECT_EQ(n, r.n.value_or(99));
		EXPECT_EQ(blobval_int_or(a, -5), r.n.value_or(-5));
		EXPECT_EQ(blobval_int64_or(a, -5), r.n64.value_or(-5));
		blob_buf_free(&b);
	}
}

TEST(blobval_coerce, booleans_are_0_false_and_1_true)
{
	struct row {
		value v;
		std::optional<bool> b;
	} rows[] = {
	        {{STR, "1"}, true},
	        {{STR, "true"}, true},
	        {{STR, "0"}, false},
	        {{STR, "false"}, false},
	        {{STR, "yes"}, {}},
	        {{STR, "on"}, {}},
	        {{STR, "TRUE"}, {}},
	        {{STR, "01"}, {}},
	        {{STR, ""}, {}},
	        {{I8, nullptr, 1}, true},
	        {{I8, nullptr, 0}, false},
	        {{I32, nullptr, 2}, true},
	        {{I64, nullptr, 0}, false},
	        {{DBL}, {}},
	        {{TABLE}, {}},
	        {{NONE}, {}},
	};
	for (auto &r : rows) {
		blob_buf b{};
		blob_attr *a = build(b, r.v);
		SCOPED_TRACE(r.v.s ? r.v.s : std::to_string(r.v.k));
		bool v = false;
		EXPECT_EQ(blobval_read_bool(a, &v), r.b.has_value());
		if (r.b) {
			EXPECT_EQ(v, *r.b);
		}
		EXPECT_EQ(blobval_bool_or(a, true), r.b.value_or(true));
		EXPECT_EQ(blobval_bool_or(a, false), r.b.value_or(false));
		blob_buf_free(&b);
	}
}

} // namespace
