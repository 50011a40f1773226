// The rule interpreter against a table of rules and events.
#include <rules/rules.h>

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <libsarn/blobval_json.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// One JSON value as a blobval attribute, kept in its own buffer.
struct value {
	blob_buf buf{};
	blob_attr *attr = nullptr;
	explicit value(const char *json)
	{
		blob_buf_init(&buf, 0);
		json_object *o = json_tokener_parse(json);
		EXPECT_TRUE(o || !strcmp(json, "null")) << json;
		blobval_add_json_element(&buf, "v", o);
		json_object_put(o);
		blob_attr *pos;
		size_t rem;
		blobval_for_each_attr(pos, buf.head, rem) attr = pos;
	}
	~value()
	{
		blob_buf_free(&buf);
	}
};

struct recorder {
	std::vector<std::string> commands;
	int errors = 0;
};

void on_command(rules_ctx *ctx, const char *, blob_attr *cmd, blob_attr *vars)
{
	auto *r = static_cast<recorder *>(ctx->priv);
	// arguments expanded as the service manager does for uevent rules
	std::string line;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, cmd, rem)
	{
		const char *s = blobval_get_string(pos);
		char *e = rules_expand(ctx, vars, s ? s : "?");
		if (!line.empty())
			line += ' ';
		line += e;
		free(e);
	}
	r->commands.push_back(line);
}

const char *on_var(rules_ctx *, const char *name, blob_attr *)
{
	return !strcmp(name, "FALLBACK") ? "fb" : nullptr;
}

void on_error(rules_ctx *ctx, const char *, blob_attr *)
{
	static_cast<recorder *>(ctx->priv)->errors++;
}

const rules_ops ops = {on_command, on_var, on_error};

struct rule_case {
	const char *rule;
	const char *event;
	std::vector<std::string> expect;
	int errors;
};

const char *reload =
        R"(["if", ["eq", "package", "firewall"], ["run_script", "/etc/init.d/firewall", "reload"]])";

const rule_case cases[] = {
        // the reload trigger of an init script
        {reload, R"({"package": "firewall"})", {"run_script /etc/init.d/firewall reload"}, 0},
        {reload, R"({"package": "dhcp"})", {}, 0},
        {reload, R"({})", {}, 0},
        {reload, R"({"package": 5})", {}, 0},
        // a list of values
        {R"(["if", ["eq", "package", ["dhcp", "system"]], ["run_script", "r"]])",
         R"({"package": "system"})",
         {"run_script r"},
         0},
        // numbers and booleans compare as text
        {R"(["if", ["eq", "SEEN", 3], ["x"]])", R"({"SEEN": "3"})", {"x"}, 0},
        {R"(["if", ["eq", "SEEN", "3"], ["x"]])", R"({"SEEN": 3})", {"x"}, 0},
        {R"(["if", ["eq", "up", "1"], ["x"]])", R"({"up": true})", {"x"}, 0},
        // else branches, sequences, nesting
        {R"(["if", ["eq", "a", "1"], ["yes"], ["no"]])", R"({"a": "2"})", {"no"}, 0},
        {R"([["one"], ["if", true, [["two"], ["three"]]], ["if", false, ["four"]]])",
         R"({})",
         {"one", "two", "three"},
         0},
        {R"(["if", ["and", ["has", "A", "B"], ["not", ["eq", "A", "x"]]], ["ok"]])",
         R"({"A": "y", "B": ""})",
         {"ok"},
         0},
        {R"(["if", ["and", ["has", "A", "B"]], ["ok"]])", R"({"A": "y"})", {}, 0},
        {R"(["if", ["or", ["eq", "A", "1"], ["eq", "B", "2"]], ["ok"]])",
         R"({"B": "2"})",
         {"ok"},
         0},
        {R"(["if", ["or"], ["ok"], ["none"]])", R"({})", {"none"}, 0},
        {R"(["if", ["and"], ["ok"]])", R"({})", {"ok"}, 0},
        // regular expressions: extended syntax, unanchored unless anchored
        {R"(["if", ["regex", "DEVPATH", "^/devices/.*/ieee80211/phy[0-9]+$"], ["phy"]])",
         R"({"DEVPATH": "/devices/platform/ahb/ieee80211/phy0"})",
         {"phy"},
         0},
        {R"(["if", ["regex", "DEVPATH", ["^/x", "wlan"]], ["m"]])",
         R"({"DEVPATH": "/y/wlan0"})",
         {"m"},
         0},
        {R"(["if", ["regex", "A", "("], ["m"]])", R"({"A": "("})", {}, 0},
        // case on a variable
        {R"(["case", "ACTION", {"add": ["added"], "remove": ["removed"]}])",
         R"({"ACTION": "remove"})",
         {"removed"},
         0},
        {R"(["case", "ACTION", {"add": ["added"]}])", R"({"ACTION": "change"})", {}, 0},
        // %VAR% expansion in arguments; %% is a percent sign; unset is empty
        {R"(["exec", "/sbin/hotplug-call", "%SUBSYSTEM%", "%%", "%NONE%x", "%open"])",
         R"({"SUBSYSTEM": "net"})",
         {"exec /sbin/hotplug-call net % x %open"},
         0},
        // the fallback variable look-up
        {R"(["if", ["eq", "FALLBACK", "fb"], ["f"]])", R"({})", {"f"}, 0},
        // isdir with expansion
        {R"(["if", ["isdir", "/%D%"], ["dir"], ["nodir"]])", R"({"D": "tmp"})", {"dir"}, 0},
        {R"(["if", ["isdir", "/%D%"], ["dir"], ["nodir"]])",
         R"({"D": "nonexistent-dir"})",
         {"nodir"},
         0},
        // malformed input: reported, false, nothing run
        {R"(["if", ["frobnicate", "a"], ["x"]])", R"({})", {}, 1},
        {R"(["if", ["eq", "a"], ["x"]])", R"({"a": "1"})", {}, 1},
        {R"(["if", "string", ["x"]])", R"({})", {}, 1},
        {R"(["if"])", R"({})", {}, 1},
        {R"([["x"], 5, ["y"]])", R"({})", {"x", "y"}, 1},
        {R"([[1, 2]])", R"({})", {}, 1},
        {R"(["case", "A", ["x"]])", R"({"A": "1"})", {}, 1},
        {R"([])", R"({})", {}, 0},
};

TEST(rules, table)
{
	for (const auto &c : cases) {
		value rule(c.rule), ev(c.event);
		recorder r;
		rules_ctx ctx{&ops, &r, 0, {}};
		int n = rules_run(&ctx, rule.attr, ev.attr);
		EXPECT_EQ(r.commands, c.expect) << c.rule << " with " << c.event;
		EXPECT_EQ(n, (int)c.expect.size()) << c.rule;
		EXPECT_EQ(r.errors, c.errors) << c.rule << " with " << c.event;
	}
}

TEST(rules, not_an_array)
{
	value rule(R"({"if": 1})");
	rules_ctx ctx{&ops, nullptr, 0, {}};
	EXPECT_EQ(rules_run(&ctx, rule.attr, nullptr), -1);
}

TEST(rules, deep_nesting_stops)
{
	// deeper than JSON text can say, as a bus message can
	blob_buf b{};
	blob_buf_init(&b, 0);
	std::vector<void *> open;
	for (int i = 0; i < 100; i++) {
		open.push_back(blobval_open_array(&b, "r"));
		blobval_add_string(&b, nullptr, "if");
		blobval_add_bool(&b, nullptr, true);
	}
	void *x = blobval_open_array(&b, nullptr);
	blobval_add_string(&b, nullptr, "x");
	blobval_close_array(&b, x);
	while (!open.empty()) {
		blobval_close_array(&b, open.back());
		open.pop_back();
	}
	value ev("{}");
	recorder r;
	rules_ctx ctx{&ops, &r, 0, {}};
	EXPECT_EQ(rules_run(&ctx, static_cast<blob_attr *>(blob_data(b.head)), ev.attr), 0);
	EXPECT_TRUE(r.commands.empty());
	EXPECT_EQ(r.errors, 1);
	blob_buf_free(&b);
}

TEST(rules, event_patterns)
{
	struct {
		const char *pattern, *event;
		bool match;
	} t[] = {
	        {"config.change", "config.change", true},
	        {"config.change", "config.changed", false},
	        {"interface.*", "interface.update", true},
	        {"interface.*", "interfaces", false},
	        {"*", "anything", true},
	        {"[", "[", true},
	};
	for (auto &c : t)
		EXPECT_EQ(rules_event_match(c.pattern, c.event), c.match)
		        << c.pattern << " " << c.event;
}

} // namespace
