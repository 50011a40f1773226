// Staged changes: lookups (with @type[index]), each kind of change, saving
// to the delta directory, commit, revert, state directories.
#include "helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

const char wireless[] = "config wifi-device radio0\n\toption type mac80211\n\toption channel 11\n"
                        "config wifi-iface\n\toption device radio0\n\toption ssid one\n"
                        "config wifi-iface\n\toption device radio0\n\toption ssid two\n"
                        "config wifi-device radio1\n\toption type other\n";

struct ptr_buf {
	std::string text;
	dalk_ptr ptr{};
};

int lookup(dalk_context *ctx, ptr_buf &b, const std::string &text)
{
	b.text = text;
	return dalk_lookup_ptr(ctx, &b.ptr, b.text.data(), true);
}

std::string get(dalk_context *ctx, const std::string &path)
{
	ptr_buf b;
	if (lookup(ctx, b, path))
		return "<error>";
	if (!(b.ptr.flags & DALK_LOOKUP_COMPLETE))
		return "<none>";
	if (!b.ptr.o)
		return b.ptr.s->type;
	if (b.ptr.o->type == DALK_TYPE_STRING)
		return b.ptr.o->v.string;
	std::string r;
	dalk_foreach_item(b.ptr.o, e) r += std::string(r.empty() ? "" : " ") + e->name;
	return r;
}

// Apply one change the way the dalk command does: look up, change, save.
int change(dalk_context *ctx, int (*fn)(dalk_context *, dalk_ptr *), const std::string &path)
{
	ptr_buf b;
	if (int r = lookup(ctx, b, path))
		return r;
	if (int r = fn(ctx, &b.ptr))
		return r;
	return dalk_save(ctx, b.ptr.p);
}

TEST(store_changes, extended_lookup)
{
	scratch st;
	st.write("wireless", wireless);
	dalk_context *ctx = st.context();
	struct {
		const char *path, *value;
	} table[] = {
	        {"wireless.@wifi-device[0].type", "mac80211"},
	        {"wireless.@wifi-device[1].type", "other"},
	        {"wireless.@wifi-device[-1].type", "other"},
	        {"wireless.@wifi-device[-2].channel", "11"},
	        {"wireless.@wifi-iface[1].ssid", "two"},
	        {"wireless.@wifi-iface[-1].ssid", "two"},
	        {"wireless.@wifi-iface[2].ssid", "<none>"},
	        {"wireless.@wifi-iface[-3].ssid", "<none>"},
	        {"wireless.@nothing[0]", "<none>"},
	        {"wireless.radio0", "wifi-device"},
	        {"wireless.radio0.nothing", "<none>"},
	        {"wireless.@wifi-iface", "<error>"},
	        {"wireless.@wifi-iface[x]", "<error>"},
	        {"wireless.@wifi-iface[]", "<error>"},
	        {"wireless.a.b.c", "<error>"},
	        {"wireless..x", "<error>"},
	        {"nothing.x", "<error>"},
	};
	for (auto &t : table)
		EXPECT_EQ(get(ctx, t.path), t.value) << t.path;
	// Without the extended syntax "@..." is no name at all.
	ptr_buf b;
	b.text = "wireless.@wifi-device[0]";
	EXPECT_EQ(dalk_lookup_ptr(ctx, &b.ptr, b.text.data(), false), DALK_ERR_INVAL);
	dalk_free_context(ctx);
}

TEST(store_changes, lookup_next_and_iteration_in_file_order)
{
	scratch st;
	st.write("wireless", wireless);
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "wireless", &p), DALK_OK);
	dalk_element *e = nullptr;
	ASSERT_EQ(dalk_lookup_next(ctx, &e, &ctx->root, "wireless"), DALK_OK);
	EXPECT_EQ(e, &p->e);
	ASSERT_EQ(dalk_lookup_next(ctx, &e, &ctx->root, "nothing"), DALK_OK);
	EXPECT_EQ(e, nullptr);
	std::string order;
	dalk_foreach_section(p, s)
	{
		order += std::string(s->type) + ":";
		dalk_foreach_option(s, o) order += std::string(o->e.name) + ",";
	}
	EXPECT_EQ(order, "wifi-device:type,channel,wifi-iface:device,ssid,wifi-iface:device,ssid,"
	                 "wifi-device:type,");
	EXPECT_STREQ(dalk_lookup_option_string(ctx, dalk_lookup_section(ctx, p, "radio1"), "type"),
	             "other");
	EXPECT_EQ(dalk_load(ctx, "wireless", nullptr), DALK_ERR_DUPLICATE);
	EXPECT_EQ(dalk_unload(ctx, p), DALK_OK);
	EXPECT_TRUE(dalk_list_empty(&ctx->root));
	dalk_free_context(ctx);
}

TEST(store_changes, staged_then_committed)
{
	scratch st;
	st.write("wireless", wireless);
	std::string before = st.read("wireless");
	{
		dalk_context *ctx = st.context();
		EXPECT_EQ(change(ctx, dalk_set, "wireless.radio0.channel=6"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.@wifi-iface[0].ssid=it's"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.radio0.type="), DALK_OK); // removes
		EXPECT_EQ(change(ctx, dalk_add_list, "wireless.radio0.ht=a"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_add_list, "wireless.radio0.ht=b"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_add_list, "wireless.radio0.ht=a"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_del_list, "wireless.radio0.ht=a"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_add_list, "wireless.radio0.channel=7"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.new=wifi-device"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_rename, "wireless.new=radio2"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.radio2.x=1"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_rename, "wireless.radio2.x=y"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_delete, "wireless.radio1"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_delete, "wireless.@wifi-iface[1].device"), DALK_OK);
		EXPECT_EQ(change(ctx, dalk_rename, "wireless.radio0=bad.name"), DALK_ERR_INVAL);
		EXPECT_EQ(change(ctx, dalk_rename, "wireless.radio0=radio2"), DALK_ERR_DUPLICATE);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.radio0.bad/name=1"), DALK_ERR_INVAL);
		EXPECT_EQ(change(ctx, dalk_set, "wireless.radio0-1=wifi-device"), DALK_ERR_INVAL);
		ptr_buf b;
		ASSERT_EQ(lookup(ctx, b, "wireless.radio2"), DALK_OK);
		ASSERT_EQ(dalk_reorder_section(ctx, b.ptr.s, 0), DALK_OK);
		dalk_section *s;
		ASSERT_EQ(dalk_add_section(ctx, b.ptr.p, "wifi-iface", &s), DALK_OK);
		std::string anon = s->e.name;
		b.ptr = {};
		b.ptr.p = s->package;
		b.ptr.s = s;
		b.ptr.option = "ssid";
		b.ptr.value = "three";
		ASSERT_EQ(dalk_set(ctx, &b.ptr), DALK_OK);
		ASSERT_EQ(dalk_save(ctx, b.ptr.p), DALK_OK);
		dalk_free_context(ctx);
	}
	EXPECT_EQ(st.read("wireless"), before); // staged only
	const char *after =
	        "config wifi-device 'radio2'\n\toption y '1'\n\n"
	        "config wifi-device 'radio0'\n\tlist channel '6'\n\tlist channel '7'\n"
	        "\tlist ht 'b'\n\n"
	        "config wifi-iface\n\toption device 'radio0'\n\toption ssid 'it'\\''s'\n\n"
	        "config wifi-iface\n\toption ssid 'two'\n\n"
	        "config wifi-iface\n\toption ssid 'three'\n\n";
	// A fresh reader sees the staged changes replayed from the delta file.
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "wireless", &p), DALK_OK);
	EXPECT_EQ(export_string(ctx, p), after);
	EXPECT_FALSE(dalk_list_empty(&p->saved_delta));
	ASSERT_EQ(dalk_commit(ctx, &p, false), DALK_OK);
	EXPECT_EQ(st.read("wireless"), after);
	EXPECT_TRUE(dalk_list_empty(&p->saved_delta));
	struct stat sb;
	EXPECT_NE(stat((st.delta + "/wireless").c_str(), &sb), 0); // delta consumed
	EXPECT_EQ(export_string(ctx, p), after);
	dalk_free_context(ctx);
}

TEST(store_changes, commit_keeps_unsaved_changes_and_file_mode)
{
	scratch st;
	st.write("p", "config t n\n");
	chmod((st.conf + "/p").c_str(), 0600);
	dalk_context *ctx = st.context();
	ptr_buf b;
	ASSERT_EQ(lookup(ctx, b, "p.n.a=1"), DALK_OK);
	ASSERT_EQ(dalk_set(ctx, &b.ptr), DALK_OK);
	dalk_package *p = b.ptr.p;
	ASSERT_EQ(dalk_commit(ctx, &p, false), DALK_OK); // not saved before: still committed
	EXPECT_EQ(st.read("p"), "config t 'n'\n\toption a '1'\n\n");
	struct stat sb;
	ASSERT_EQ(stat((st.conf + "/p").c_str(), &sb), 0);
	EXPECT_EQ(sb.st_mode & 0777, 0600u);
	dalk_free_context(ctx);
}

TEST(store_changes, commit_merges_writers_of_other_delta_directories)
{
	// Two sessions stage into their own delta directories; each commit
	// starts from the file the other one wrote.
	scratch st;
	st.write("p", "config t n\n\toption a 0\n");
	dalk_context *one = st.context(), *two = st.context();
	dalk_set_savedir(two, (st.root + "/session2").c_str());
	ASSERT_EQ(change(one, dalk_set, "p.n.a=1"), DALK_OK);
	ASSERT_EQ(change(two, dalk_set, "p.n.b=2"), DALK_OK);
	dalk_package *p = dalk_to_package(one->root.next);
	ASSERT_EQ(dalk_commit(one, &p, false), DALK_OK);
	p = dalk_to_package(two->root.next);
	ASSERT_EQ(dalk_commit(two, &p, false), DALK_OK);
	EXPECT_EQ(st.read("p"), "config t 'n'\n\toption a '1'\n\toption b '2'\n\n");
	dalk_free_context(one);
	dalk_free_context(two);
}

TEST(store_changes, sections_added_by_two_sessions_both_survive)
{
	// Both sessions add an anonymous section of one type at the same place,
	// so both get the same generated name.
	scratch st;
	st.write("p", "config t n\n");
	dalk_context *one = st.context(), *two = st.context();
	dalk_set_savedir(two, (st.root + "/session2").c_str());
	std::string names[2];
	int k = 0;
	for (dalk_context *ctx : {one, two}) {
		dalk_package *p;
		ASSERT_EQ(dalk_load(ctx, "p", &p), DALK_OK);
		dalk_section *s;
		ASSERT_EQ(dalk_add_section(ctx, p, "host", &s), DALK_OK);
		names[k] = s->e.name;
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.s = s;
		ptr.option = "who";
		ptr.value = k ? "two" : "one";
		if (k)
			ASSERT_EQ(dalk_set(ctx, &ptr), DALK_OK); // the first stays empty
		ASSERT_EQ(dalk_save(ctx, p), DALK_OK);
		k++;
	}
	EXPECT_EQ(names[0], names[1]);
	for (dalk_context *ctx : {one, two}) {
		dalk_package *p = dalk_to_package(ctx->root.next);
		ASSERT_EQ(dalk_commit(ctx, &p, false), DALK_OK);
	}
	EXPECT_EQ(st.read("p"),
	          "config t 'n'\n\nconfig host\n\nconfig host\n\toption who 'two'\n\n");
	dalk_free_context(one);
	dalk_free_context(two);
}

TEST(store_changes, revert_all_or_one_section_or_option)
{
	scratch st;
	st.write("p", "config t n\nconfig t m\n");
	dalk_context *ctx = st.context();
	for (const char *c : {"p.n.a=1", "p.n.b=2", "p.m.a=3", "p.x=t"})
		ASSERT_EQ(change(ctx, dalk_set, c), DALK_OK);
	ptr_buf b;
	b.text = "p.n.b";
	ASSERT_EQ(dalk_parse_ptr(ctx, &b.ptr, b.text.data()), DALK_OK);
	ASSERT_EQ(dalk_revert(ctx, &b.ptr), DALK_OK);
	ASSERT_NE(b.ptr.p, nullptr); // reloaded
	EXPECT_EQ(get(ctx, "p.n.a"), "1");
	EXPECT_EQ(get(ctx, "p.n.b"), "<none>");
	b.text = "p.x";
	ASSERT_EQ(dalk_parse_ptr(ctx, &b.ptr, b.text.data()), DALK_OK);
	ASSERT_EQ(dalk_revert(ctx, &b.ptr), DALK_OK);
	EXPECT_EQ(get(ctx, "p.x"), "<none>");
	EXPECT_EQ(get(ctx, "p.m.a"), "3");
	b.text = "p";
	ASSERT_EQ(dalk_parse_ptr(ctx, &b.ptr, b.text.data()), DALK_OK);
	ASSERT_EQ(dalk_revert(ctx, &b.ptr), DALK_OK);
	EXPECT_EQ(get(ctx, "p.n.a"), "<none>");
	EXPECT_EQ(get(ctx, "p.m.a"), "<none>");
	struct stat sb;
	EXPECT_NE(stat((st.delta + "/p").c_str(), &sb), 0);
	dalk_free_context(ctx);
}

TEST(store_changes, state_directory_layers_over_staged_changes)
{
	scratch st;
	st.write("wireless", wireless);
	std::string state = st.root + "/state";
	// Staged, not committed: visible through the state view too.
	dalk_context *ctx = st.context();
	ASSERT_EQ(change(ctx, dalk_set, "wireless.radio0.channel=1"), DALK_OK);
	dalk_free_context(ctx);

	auto state_ctx = [&] {
		dalk_context *c = st.context();
		dalk_add_delta_path(c, c->savedir);
		dalk_set_savedir(c, state.c_str());
		return c;
	};
	ctx = state_ctx();
	ASSERT_EQ(change(ctx, dalk_set, "wireless._phy0=phy"), DALK_OK);
	ASSERT_EQ(change(ctx, dalk_set, "wireless._phy0.aplist=wlan0 "), DALK_OK);
	dalk_free_context(ctx);

	ctx = state_ctx();
	EXPECT_EQ(get(ctx, "wireless._phy0.aplist"), "wlan0 ");
	EXPECT_EQ(get(ctx, "wireless.radio0.channel"), "1");
	dalk_free_context(ctx);
	ctx = st.context(); // the plain view has no state
	EXPECT_EQ(get(ctx, "wireless._phy0"), "<none>");
	EXPECT_EQ(get(ctx, "wireless.radio0.channel"), "1");
	dalk_free_context(ctx);

	ctx = state_ctx();
	ptr_buf b;
	b.text = "wireless._phy0";
	ASSERT_EQ(dalk_parse_ptr(ctx, &b.ptr, b.text.data()), DALK_OK);
	ASSERT_EQ(dalk_revert(ctx, &b.ptr), DALK_OK);
	dalk_free_context(ctx);
	ctx = state_ctx();
	EXPECT_EQ(get(ctx, "wireless._phy0"), "<none>");
	EXPECT_EQ(get(ctx, "wireless.radio0.channel"), "1"); // staged change kept
	dalk_free_context(ctx);
	EXPECT_EQ(st.read("wireless"), wireless);
}

TEST(store_changes, list_configs_and_errors)
{
	scratch st;
	st.write("b", "");
	st.write("a", "");
	st.write(".hidden", "");
	st.write("bad name", "");
	mkdir((st.conf + "/dir").c_str(), 0755);
	dalk_context *ctx = st.context();
	char **list;
	ASSERT_EQ(dalk_list_configs(ctx, &list), DALK_OK);
	ASSERT_STREQ(list[0], "a");
	ASSERT_STREQ(list[1], "b");
	EXPECT_EQ(list[2], nullptr);
	free(list);
	EXPECT_STREQ(dalk_strerror(DALK_ERR_NOTFOUND), "Entry not found");
	EXPECT_STREQ(dalk_strerror(42), "Unknown error");
	const char *texts[] = {"Success",   "Out of memory", "Invalid argument", "Entry not found",
	                       "I/O error", "Parse error",   "Duplicate entry",  "Unknown error"};
	for (int i = 0; i < 8; i++)
		EXPECT_STREQ(dalk_strerror(i), texts[i]);
	ptr_buf b;
	EXPECT_EQ(lookup(ctx, b, "missing.x"), DALK_ERR_NOTFOUND);
	char *s;
	dalk_get_errorstr(ctx, &s, "dalk");
	EXPECT_STREQ(s, "dalk: Entry not found");
	free(s);
	dalk_free_context(ctx);
}

} // namespace
