// blobval <-> JSON: documents in, text out, and the types in between.
#include <libsarn/blobval_json.h>

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct buf {
	blob_buf b{};
	buf()
	{
		blob_buf_init(&b, 0);
	}
	~buf()
	{
		blob_buf_free(&b);
	}
};

std::string take(char *s)
{
	std::string r = s ? s : "(null)";
	free(s);
	return r;
}

std::string format(const blob_attr *attr, bool members = true, int indent = -1)
{
	return take(blobval_json_format(attr, members, indent));
}

std::vector<uint8_t> bytes_of(const blob_attr *attr)
{
	auto p = reinterpret_cast<const uint8_t *>(attr);
	return std::vector<uint8_t>(p, p + blob_raw_len(attr));
}

TEST(BlobvalJson, DocumentsConvertBothWays)
{
	struct tcase {
		const char *in, *out; // out nullptr: same as in
	};
	const tcase cases[] = {
	        {"{}", nullptr},
	        {"{\"a\":1,\"b\":\"x\",\"c\":true,\"d\":false,\"e\":null}", nullptr},
	        {"{\"t\":{\"a\":[1,[2,3],{},[]],\"e\":{\"f\":{\"g\":\"deep\"}}}}", nullptr},
	        {"{\"arr\":[{\"x\":1},{\"x\":2}],\"empty\":\"\"}", nullptr},
	        // unicode escapes decode to UTF-8 and stay raw on output
	        {"{\"u\":\"\\u00e9\\u20ac\\ud83d\\ude00\"}",
	         "{\"u\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}"},
	        {"{\"\\u00e9\":1}", "{\"\xc3\xa9\":1}"},
	        // escapes JSON needs, and a NUL inside a string kept
	        {"{\"c\":\"q\\\"b\\\\n\\nt\\tr\\rf\\fb\\b\\u0001\\u001f/\"}", nullptr},
	        {"{\"z\":\"a\\u0000b\"}", nullptr},
	        {"{\"sl\\/ash\":\"\\/\"}", "{\"sl/ash\":\"/\"}"},
	        // integers: int32 when they fit, int64 otherwise
	        {"{\"i\":2147483647,\"j\":2147483648,\"k\":-2147483648,\"l\":-2147483649}",
	         nullptr},
	        {"{\"m\":9223372036854775807,\"n\":-9223372036854775808,\"z\":0,\"neg\":-1}",
	         nullptr},
	        // beyond int64 only a double can carry it
	        {"{\"u\":18446744073709551615}", "{\"u\":18446744073709551616.0}"},
	        // doubles: shortest text that reads back the same, always a double
	        {"{\"d\":0.1,\"e\":1.0,\"f\":-0.0,\"g\":1e300,\"h\":5e-324,\"p\":3."
	         "141592653589793}",
	         "{\"d\":0.1,\"e\":1.0,\"f\":-0.0,\"g\":1e+300,\"h\":5e-324,\"p\":3."
	         "141592653589793}"},
	        {"{\"x\":2.5E3,\"y\":1.7976931348623157e308,\"w\":0.30000000000000004}",
	         "{\"x\":2500.0,\"y\":1.7976931348623157e+308,\"w\":0.30000000000000004}"},
	        {" \n\t{ \"a\" : [ 1 , 2 ] }\n ", "{\"a\":[1,2]}"},
	        {"{\"dup\":1,\"dup\":2}", "{\"dup\":2}"},
	        {"{\"\":1,\"t\":{\"\":[]}}", "{\"t\":{}}"},
	};
	for (const auto &c : cases) {
		buf first;
		ASSERT_EQ(blobval_add_json_from_string(&first.b, c.in), 0) << c.in;
		std::string text = format(first.b.head);
		EXPECT_EQ(text, c.out ? c.out : c.in);
		// Reading the text back gives the same message, byte for byte.
		buf second;
		ASSERT_EQ(blobval_add_json_from_string(&second.b, text.c_str()), 0) << text;
		EXPECT_EQ(bytes_of(second.b.head), bytes_of(first.b.head)) << text;
	}
}

TEST(BlobvalJson, NoNumberPrintsAsNull)
{
	buf m;
	ASSERT_EQ(blobval_add_json_from_string(&m.b, "{\"inf\":1e999,\"nan\":NaN}"), 0);
	blobval_add_double(&m.b, "minus", -INFINITY);
	EXPECT_EQ(format(m.b.head), "{\"inf\":null,\"nan\":null,\"minus\":null}");
}

TEST(BlobvalJson, NumbersGetTheirTypes)
{
	buf m;
	ASSERT_EQ(blobval_add_json_from_string(&m.b, "{\"a\":2147483647,\"b\":2147483648,"
	                                             "\"c\":-2147483649,\"d\":1.0,\"e\":true,"
	                                             "\"f\":null,\"g\":\"s\",\"h\":[],\"i\":{}}"),
	          0);
	std::vector<int> types;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, m.b.head, rem) types.push_back(blobval_type(cur));
	EXPECT_EQ(types,
	          (std::vector<int>{BLOBVAL_TYPE_INT32, BLOBVAL_TYPE_INT64, BLOBVAL_TYPE_INT64,
	                            BLOBVAL_TYPE_DOUBLE, BLOBVAL_TYPE_BOOL, BLOBVAL_TYPE_UNSPEC,
	                            BLOBVAL_TYPE_STRING, BLOBVAL_TYPE_ARRAY, BLOBVAL_TYPE_TABLE}));
}

TEST(BlobvalJson, RefusesWhatIsNoObject)
{
	const char *bad[] = {"",         "[1,2]",       "\"s\"", "1",          "{",
	                     "{\"a\":}", "{\"a\":1} x", "{}{}",  "{\"a\":1}}", "null"};
	for (const char *s : bad) {
		buf m;
		EXPECT_EQ(blobval_add_json_from_string(&m.b, s), -EINVAL) << s;
	}
	buf m;
	EXPECT_EQ(blobval_add_json_from_string(&m.b, nullptr), -EINVAL);
	blob_buf none{};
	EXPECT_EQ(blobval_add_json_from_string(&none, "{}"), -EINVAL) << "not initialised";
}

std::string nested(int depth)
{
	std::string s;
	for (int i = 0; i < depth; i++)
		s += "{\"a\":";
	s += "1";
	for (int i = 0; i < depth; i++)
		s += "}";
	return s;
}

TEST(BlobvalJson, NestingIsBounded)
{
	{
		buf m;
		EXPECT_EQ(blobval_add_json_from_string(&m.b,
		                                       nested(BLOBVAL_JSON_MAX_DEPTH - 1).c_str()),
		          0);
		EXPECT_EQ(format(m.b.head), nested(BLOBVAL_JSON_MAX_DEPTH - 1));
	}
	{
		buf m;
		EXPECT_EQ(blobval_add_json_from_string(&m.b,
		                                       nested(BLOBVAL_JSON_MAX_DEPTH + 1).c_str()),
		          -EINVAL);
	}
	// A message nested deeper than JSON allows does not print.
	buf m;
	std::vector<void *> open;
	for (int i = 0; i < BLOBVAL_JSON_MAX_DEPTH + 5; i++) {
		open.push_back(blobval_open_table(&m.b, "a"));
		ASSERT_NE(open.back(), nullptr);
	}
	for (; !open.empty(); open.pop_back())
		blobval_close_table(&m.b, open.back());
	EXPECT_EQ(blobval_json_format(m.b.head, true, -1), nullptr);
}

TEST(BlobvalJson, IndentedForm)
{
	buf m;
	ASSERT_EQ(
	        blobval_add_json_from_string(
	                &m.b, "{\"a\":1,\"l\":[\"x\",{\"k\":true}],\"e\":{},\"z\":[],\"s\":\"v\"}"),
	        0);
	EXPECT_EQ(format(m.b.head, true, 0), "{\n"
	                                     "\t\"a\": 1,\n"
	                                     "\t\"l\": [\n"
	                                     "\t\t\"x\",\n"
	                                     "\t\t{\n"
	                                     "\t\t\t\"k\": true\n"
	                                     "\t\t}\n"
	                                     "\t],\n"
	                                     "\t\"e\": { },\n"
	                                     "\t\"z\": [ ],\n"
	                                     "\t\"s\": \"v\"\n"
	                                     "}");
	buf empty;
	EXPECT_EQ(format(empty.b.head, true, 0), "{ }");
	EXPECT_EQ(format(empty.b.head, true, -1), "{}");
}

TEST(BlobvalJson, MembersOrValue)
{
	buf m;
	blobval_add_string(&m.b, "s", "x\"y");
	void *t = blobval_open_table(&m.b, "t");
	blobval_add_u16(&m.b, "h", 0xffff);
	blobval_close_table(&m.b, t);
	void *a = blobval_open_array(&m.b, "a");
	blobval_add_u8(&m.b, nullptr, 0);
	blobval_add_double(&m.b, nullptr, NAN);
	blobval_add_u64(&m.b, nullptr, uint64_t(INT64_MIN));
	blobval_close_array(&m.b, a);

	auto s = static_cast<blob_attr *>(blob_data(m.b.head));
	auto tab = blob_next(s);
	auto arr = blob_next(tab);
	EXPECT_EQ(format(s, false), "\"x\\\"y\"");
	EXPECT_EQ(format(tab, false), "{\"h\":-1}");
	EXPECT_EQ(format(tab, true), "{\"h\":-1}");
	EXPECT_EQ(format(arr, true), "[false,null,-9223372036854775808]");
	EXPECT_EQ(format(m.b.head, false), "(null)") << "an outer attribute has no value";
	EXPECT_EQ(format(m.b.head), "{\"s\":\"x\\\"y\",\"t\":{\"h\":-1},"
	                            "\"a\":[false,null,-9223372036854775808]}");
}

TEST(BlobvalJson, MalformedMembersArePassedOver)
{
	buf m;
	blobval_add_u32(&m.b, "a", 1);
	void *t = blobval_open_table(&m.b, "x");
	blobval_add_string(&m.b, "b", "zz");
	blobval_add_u32(&m.b, "c", 3);
	blobval_add_u32(&m.b, nullptr, 4); // unnamed: no table member
	blobval_close_table(&m.b, t);
	// Overwrite the string's NUL: it is no longer a well-formed member.
	auto x = blob_next(static_cast<blob_attr *>(blob_data(m.b.head)));
	auto b = static_cast<blob_attr *>(blobval_data(x));
	static_cast<char *>(blobval_data(b))[blobval_len(b) - 1] = 'z';
	EXPECT_EQ(format(m.b.head), "{\"a\":1,\"x\":{\"c\":3}}");
}

TEST(BlobvalJson, JsonObjectsAndFiles)
{
	json_object *o = json_object_new_object();
	json_object_object_add(o, "n", json_object_new_int64(-5));
	json_object *l = json_object_new_array();
	json_object_array_add(l, json_object_new_string("a"));
	json_object_array_add(l, json_object_new_double(0.5));
	json_object_object_add(o, "l", l);
	{
		buf m;
		ASSERT_EQ(blobval_add_object(&m.b, o), 0);
		EXPECT_EQ(format(m.b.head), "{\"n\":-5,\"l\":[\"a\",0.5]}");
		EXPECT_EQ(blobval_add_object(&m.b, l), -EINVAL);
	}
	{
		buf m;
		void *c = blobval_open_array(&m.b, "arr");
		ASSERT_EQ(blobval_add_json_array(&m.b, l), 0);
		blobval_close_array(&m.b, c);
		ASSERT_EQ(blobval_add_json_element(&m.b, "obj", o), 0);
		ASSERT_EQ(blobval_add_json_element(&m.b, "nil", nullptr), 0);
		EXPECT_EQ(
		        format(m.b.head),
		        "{\"arr\":[\"a\",0.5],\"obj\":{\"n\":-5,\"l\":[\"a\",0.5]},\"nil\":null}");
	}
	json_object_put(o);

	char path[] = "/tmp/blobval_json_testXXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	std::string doc = "{\"file\":[1,2,3]}\n";
	ASSERT_EQ(write(fd, doc.data(), doc.size()), ssize_t(doc.size()));
	close(fd);
	{
		buf m;
		ASSERT_EQ(blobval_add_json_from_file(&m.b, path), 0);
		EXPECT_EQ(format(m.b.head), "{\"file\":[1,2,3]}");
	}
	unlink(path);
	buf m;
	EXPECT_EQ(blobval_add_json_from_file(&m.b, path), -ENOENT);
}

} // namespace
