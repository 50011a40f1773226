// The package file syntax: quoting, comments, lists, anonymous sections,
// duplicates, errors; export/import round trips; generated names.
#include "helpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace
{

struct syntax_case {
	const char *what;
	const char *input;
	const char *exported; // nullptr: parse error expected
	int err_line = 0;
	const char *reason = nullptr;
};

const syntax_case cases[] = {
        {"bare, single and double quotes",
         "config t 'n'\n\toption a bare\n\toption b 'sin gle'\n\toption c \"dou ble\"\n",
         "config t 'n'\n\toption a 'bare'\n\toption b 'sin gle'\n\toption c 'dou ble'\n\n"},
        {"escapes in double quotes and outside quotes",
         "config t n\n\toption a \"q\\\"b\\\\s\\$d\\`e\\n\"\n\toption b a\\ b\\'c\n",
         "config t 'n'\n\toption a 'q\"b\\s$d`e\\n'\n\toption b 'a b'\\''c'\n\n"},
        {"adjacent parts form one word",
         "config t n\n\toption a 'x'\"y\"z\n\toption b 'it'\\''s'\n",
         "config t 'n'\n\toption a 'xyz'\n\toption b 'it'\\''s'\n\n"},
        {"comments: whole lines, trailing, '#' inside words and quotes",
         "# head\nconfig t n # tail\n\t# inner\n\toption a x#y\n\toption b '#z' # c\n",
         "config t 'n'\n\toption a 'x#y'\n\toption b '#z'\n\n"},
        {"lists keep their order; option and list of one name replace each other",
         "config t n\n\tlist l 1\n\tlist l 2\n\tlist l 1\n\toption o x\n\tlist o y\n\tlist p z\n"
         "\toption p w\n",
         "config t 'n'\n\tlist l '1'\n\tlist l '2'\n\tlist l '1'\n\tlist o 'y'\n\toption p "
         "'w'\n\n"},
        {"anonymous sections, also with an empty name", "config a\n\toption x 1\nconfig b ''\n",
         "config a\n\toption x '1'\n\nconfig b\n\n"},
        {"a repeated section name continues the section with the later type",
         "config t1 n\n\toption a 1\n\toption b 2\nconfig x m\nconfig t2 n\n\toption a 3\n",
         "config t2 'n'\n\toption a '3'\n\toption b '2'\n\nconfig x 'm'\n\n"},
        {"values spanning lines, continuation lines, CRLF, blanks",
         "config t n\r\n\toption a 'one\ntwo'\r\n\toption \\\n b \"x\n\"\n\n\n   \t\n",
         "config t 'n'\n\toption a 'one\ntwo'\n\toption b 'x\n'\n\n"},
        {"empty values and the package header",
         "package p\n\nconfig t n\n\toption a ''\n\tlist l \"\"\n",
         "config t 'n'\n\toption a ''\n\tlist l ''\n\n"},
        {"empty file", "", ""},
        {"only comments", "# nothing\n#\n", ""},
        {"unterminated single quote", "config t n\n\toption a 'x\n", nullptr, 2, "unterminated '"},
        {"unterminated double quote", "config t n\n\toption a \"x\n\n", nullptr, 2,
         "unterminated \""},
        {"unknown keyword", "config t n\n\topt a b\n", nullptr, 2, "invalid command"},
        {"option before any section", "option a b\n", nullptr, 1, "option outside a section"},
        {"missing value", "config t n\n\toption a\n", nullptr, 2, "missing argument"},
        {"too many words", "config t n extra\n", nullptr, 1, "too many arguments"},
        {"section name with a dot", "config t 'a.b'\n", nullptr, 1, "invalid section name"},
        {"section name with a slash", "config t '../x'\n", nullptr, 1, "invalid section name"},
        {"option names may hold a dash, section names may not",
         "config phy '_phy0'\n\toption md5_wlan0-1 x\n",
         "config phy '_phy0'\n\toption md5_wlan0-1 'x'\n\n"},
        {"section name with a dash", "config t a-b\n", nullptr, 1, "invalid section name"},
        {"option name with a dot", "config t n\n\toption a.b 1\n", nullptr, 2,
         "invalid option name"},
        {"type with a quote", "config \"t'\" n\n", nullptr, 1, "invalid section type"},
        {"missing section type", "config\n", nullptr, 1, "missing argument"},
};

TEST(store_parse, file_syntax_table)
{
	scratch st;
	for (const syntax_case &c : cases) {
		SCOPED_TRACE(c.what);
		st.write("p", c.input);
		dalk_context *ctx = st.context();
		dalk_package *p = nullptr;
		int r = dalk_load(ctx, "p", &p);
		if (!c.exported) {
			EXPECT_EQ(r, DALK_ERR_PARSE);
			EXPECT_EQ(ctx->pctx.line, c.err_line);
			EXPECT_STREQ(ctx->pctx.reason, c.reason);
			EXPECT_TRUE(dalk_list_empty(&ctx->root)); // nothing half-loaded
		} else {
			ASSERT_EQ(r, DALK_OK);
			EXPECT_EQ(export_string(ctx, p), c.exported);
		}
		dalk_free_context(ctx);
	}
}

TEST(store_parse, nul_byte_is_an_error_not_a_truncation)
{
	scratch st;
	st.write("p", std::string("config t n\n\toption a 'x\0y'\n", 27));
	dalk_context *ctx = st.context();
	EXPECT_EQ(dalk_load(ctx, "p", nullptr), DALK_ERR_PARSE);
	EXPECT_EQ(ctx->pctx.line, 2);
	dalk_free_context(ctx);
}

TEST(store_parse, error_text_names_line_and_byte)
{
	scratch st;
	st.write("p", "config t n\n\toption a 'x\n");
	dalk_context *ctx = st.context();
	dalk_load(ctx, "p", nullptr);
	char *s = nullptr;
	dalk_get_errorstr(ctx, &s, "dalk");
	EXPECT_STREQ(s, "dalk: Parse error (unterminated ') at line 2, byte 10");
	free(s);
	dalk_free_context(ctx);
}

TEST(store_parse, lenient_mode_passes_over_bad_lines)
{
	scratch st;
	st.write("p", "config t n\n\tbogus 1\n\toption a 1\n\toption bad.name 2\nconfig t m\n"
	              "\toption b 2\n");
	dalk_context *ctx = st.context();
	ctx->flags &= ~DALK_FLAG_STRICT;
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "p", &p), DALK_OK);
	EXPECT_EQ(export_string(ctx, p),
	          "config t 'n'\n\toption a '1'\n\nconfig t 'm'\n\toption b '2'\n\n");
	dalk_free_context(ctx);
}

TEST(store_parse, package_names_cannot_leave_the_directory)
{
	scratch st;
	dalk_context *ctx = st.context();
	for (const char *name : {"../etc", "a/b", ".", "..", "", "a b"})
		EXPECT_EQ(dalk_load(ctx, name, nullptr), DALK_ERR_INVAL) << name;
	EXPECT_EQ(dalk_load(ctx, "missing", nullptr), DALK_ERR_NOTFOUND);
	dalk_free_context(ctx);
}

TEST(store_parse, export_import_round_trip_keeps_every_value)
{
	scratch st;
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(import_string(ctx, "", "p", &p), DALK_OK); // empty stream: empty package
	EXPECT_TRUE(dalk_list_empty(&p->sections));
	dalk_section *s;
	ASSERT_EQ(dalk_add_section(ctx, p, "all-bytes", &s), DALK_OK);
	std::string every;
	for (int c = 1; c < 256; c++)
		every.push_back(static_cast<char>(c));
	dalk_ptr ptr{};
	ptr.p = p;
	ptr.s = s;
	ptr.option = "v";
	ptr.value = every.c_str();
	ASSERT_EQ(dalk_set(ctx, &ptr), DALK_OK);
	ptr.option = "l";
	for (const char *item : {"a b", "'", "\"", "\\", "$(x)", "\n"}) {
		ptr.value = item;
		ASSERT_EQ(dalk_add_list(ctx, &ptr), DALK_OK);
	}
	ptr = {};
	ptr.p = p;
	ptr.section = "named";
	ptr.value = "t";
	ASSERT_EQ(dalk_set(ctx, &ptr), DALK_OK);

	for (bool names : {false, true}) {
		SCOPED_TRACE(names ? "with generated names" : "anonymous");
		ctx->flags = names ? (ctx->flags | DALK_FLAG_EXPORT_NAME)
		                   : (ctx->flags & ~DALK_FLAG_EXPORT_NAME);
		std::string first = export_string(ctx, p, true);
		dalk_context *other = st.context();
		other->flags = ctx->flags;
		dalk_package *q;
		ASSERT_EQ(import_string(other, first, nullptr, &q), DALK_OK);
		EXPECT_STREQ(q->e.name, "p");
		EXPECT_EQ(export_string(other, q, true), first);
		// The same content gets the same generated names again.
		dalk_context *third = st.context();
		dalk_package *r;
		ASSERT_EQ(import_string(third, first, nullptr, &r), DALK_OK);
		EXPECT_STREQ(dalk_to_section(q->sections.next)->e.name,
		             dalk_to_section(r->sections.next)->e.name);
		dalk_free_context(third);
		dalk_free_context(other);
	}
	dalk_free_context(ctx);
}

TEST(store_parse, import_of_several_packages)
{
	scratch st;
	dalk_context *ctx = st.context();
	dalk_package *p;
	std::string text = "package a\nconfig t x\npackage b\nconfig u y\n";
	FILE *f = fmemopen(text.data(), text.size(), "r");
	ASSERT_EQ(dalk_import(ctx, f, nullptr, &p, false), DALK_OK);
	fclose(f);
	EXPECT_STREQ(p->e.name, "a");
	EXPECT_STREQ(dalk_to_package(p->e.list.next)->e.name, "b");
	// Content before any package line has no package to go to.
	dalk_context *other = st.context();
	text = "config t x\n";
	f = fmemopen(text.data(), text.size(), "r");
	EXPECT_EQ(dalk_import(other, f, nullptr, &p, false), DALK_ERR_PARSE);
	fclose(f);
	dalk_free_context(other);
	// A package of that name is loaded already.
	EXPECT_EQ(import_string(ctx, "config t x\n", "a", &p), DALK_ERR_DUPLICATE);
	dalk_free_context(ctx);
}

TEST(store_parse, generated_names)
{
	scratch st;
	std::string text;
	for (int i = 0; i < 300; i++)
		text += "config host\n\toption ip '10.0.0." + std::to_string(i % 2) + "'\n";
	text += "config host named\n";
	st.write("p", text);
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "p", &p), DALK_OK);
	std::regex form("cfg([0-9a-f]{2,})([0-9a-f]{4})");
	std::vector<std::string> names;
	unsigned int ordinal = 0;
	dalk_foreach_section(p, s)
	{
		if (!s->anonymous) {
			EXPECT_STREQ(s->e.name, "named");
			continue;
		}
		std::cmatch m;
		ASSERT_TRUE(std::regex_match(s->e.name, m, form)) << s->e.name;
		EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), ordinal) << s->e.name;
		EXPECT_EQ(m[1].length(), ordinal < 256 ? 2 : 3);
		names.emplace_back(s->e.name);
		ordinal++;
	}
	// Sections of the same content share the hash digits, not the name.
	EXPECT_EQ(names[0].substr(5), names[2].substr(5));
	EXPECT_NE(names[0].substr(5), names[1].substr(5));

	// Every reader of the same file arrives at the same names.
	dalk_context *again = st.context();
	dalk_package *q;
	ASSERT_EQ(dalk_load(again, "p", &q), DALK_OK);
	size_t i = 0;
	dalk_foreach_section(q, s)
	{
		if (s->anonymous) {
			EXPECT_EQ(names[i++], s->e.name);
		}
	}
	dalk_free_context(again);

	// A new anonymous section takes the next ordinal.
	dalk_section *n;
	ASSERT_EQ(dalk_add_section(ctx, p, "host", &n), DALK_OK);
	EXPECT_EQ(std::string(n->e.name).substr(0, 6), "cfg12d");
	dalk_free_context(ctx);
}

} // namespace
