// The dalk object: reply shapes, staging per session, ACL checks, commit,
// apply with and without rollback.
#include "fixture.h"

class dalk_fixture : public wemp_fixture
{
protected:
	std::string admin, viewer;
	void SetUp() override
	{
		wemp_fixture::SetUp();
		start();
		admin = login("root", "secret");
		viewer = login("viewer", "look");
	}
	std::string get_ip(const std::string &sess)
	{
		auto r = call("dalk", "get",
		              "{" + sid(sess) +
		                      R"(,"config":"network","section":"lan","option":"ipaddr"})");
		return r.status ? "status " + std::to_string(r.status) : r.str("value");
	}
};

TEST_F(dalk_fixture, get_reply_shapes)
{
	struct {
		const char *args, *path, *want;
		int status;
	} cases[] = {
	        {R"({"config":"network","section":"lan","option":"ipaddr"})", "value", "192.0.2.1",
	         0},
	        {R"({"config":"network","section":"lan","option":"dns"})", "value",
	         R"(["192.0.2.53","192.0.2.54"])", 0},
	        {R"({"config":"network","section":"lan"})", "values",
	         R"({".anonymous":false,".type":"interface",".name":"lan",".index":0,"proto":"static",)"
	         R"("ipaddr":"192.0.2.1","dns":["192.0.2.53","192.0.2.54"]})",
	         0},
	        {R"({"config":"network","section":"@route[0]","option":"target"})", "value",
	         "198.51.100.0/24", 0},
	        {R"({"config":"network","section":"@interface[-1]"})", "values/.name", "wan", 0},
	        {R"({"config":"network","type":"interface"})", "values/wan/.index", "1", 0},
	        {R"({"config":"network"})", "values/lan/proto", "static", 0},
	        {R"({"config":"network","type":"interface","match":{"proto":"dhcp"}})", "values",
	         R"({"wan":{".anonymous":false,".type":"interface",".name":"wan",".index":1,)"
	         R"("proto":"dhcp"}})",
	         0},
	        {R"({"config":"network","section":"lan","option":"missing"})", "", "", 4},
	        {R"({"config":"network","section":"missing"})", "", "", 4},
	        {R"({"config":"missing"})", "", "", 4},
	        {R"({"config":"../etc/passwd"})", "", "", 2},
	        {R"({"section":"lan"})", "", "", 2},
	};
	for (const auto &c : cases) {
		auto r = call("dalk", "get", c.args);
		EXPECT_EQ(r.status, c.status) << c.args;
		if (*c.path)
			EXPECT_EQ(r.str(c.path), c.want) << c.args << " " << r.json;
	}
	// An anonymous section has its generated name in the reply.
	auto all = call("dalk", "get", R"({"config":"network","type":"route"})");
	json_object *values = all.get("values");
	ASSERT_TRUE(values);
	json_object_object_foreach(values, name, sect)
	{
		json_object *anon;
		ASSERT_TRUE(json_object_object_get_ex(sect, ".anonymous", &anon));
		EXPECT_TRUE(json_object_get_boolean(anon));
		EXPECT_EQ(all.str((std::string("values/") + name + "/.name").c_str()), name);
	}
}

TEST_F(dalk_fixture, changes_are_staged_per_session)
{
	std::string other = login("root", "secret");
	ASSERT_EQ(
	        call("dalk", "set",
	             "{" + sid(admin) +
	                     R"(,"config":"network","section":"lan","values":{"ipaddr":"192.0.2.9","dns":["192.0.2.1"]}})")
	                .status,
	        0);
	EXPECT_EQ(get_ip(admin), "192.0.2.9");
	EXPECT_EQ(get_ip(other), "192.0.2.1");
	EXPECT_EQ(call("dalk", "get", R"({"config":"network","section":"lan","option":"ipaddr"})")
	                  .str("value"),
	          "192.0.2.1");
	EXPECT_EQ(read("config/network").find("192.0.2.9"), std::string::npos);

	auto ch = call("dalk", "changes", "{" + sid(admin) + R"(,"config":"network"})");
	ASSERT_EQ(ch.status, 0);
	EXPECT_EQ(ch.str("changes/0"), R"(["set","lan","ipaddr","192.0.2.9"])");
	EXPECT_EQ(ch.str("changes/1"), R"(["remove","lan","dns"])");
	EXPECT_EQ(ch.str("changes/2"), R"(["list-add","lan","dns","192.0.2.1"])");
	auto none = call("dalk", "changes", "{" + sid(other) + "}");
	EXPECT_EQ(none.str("changes"), "{}");
	auto all = call("dalk", "changes", "{" + sid(admin) + "}");
	EXPECT_EQ(all.str("changes/network/0/0"), "set");

	// add, delete and order stage as well; a revert drops them all.
	auto add = call(
	        "dalk", "add",
	        "{" + sid(other) +
	                R"(,"config":"network","type":"route","values":{"target":"203.0.113.0/24"}})");
	ASSERT_EQ(add.status, 0);
	std::string sect = add.str("section");
	EXPECT_FALSE(sect.empty());
	ASSERT_EQ(
	        call("dalk", "add",
	             "{" + sid(other) + R"(,"config":"network","type":"interface","name":"guest"})")
	                .str("section"),
	        "guest");
	EXPECT_EQ(call("dalk", "add",
	               "{" + sid(other) + R"(,"config":"network","type":"interface","name":"lan"})")
	                  .status,
	          VESK_STATUS_INVALID_ARGUMENT);
	ASSERT_EQ(
	        call("dalk", "delete", "{" + sid(other) + R"(,"config":"network","section":"wan"})")
	                .status,
	        0);
	ASSERT_EQ(call("dalk", "order",
	               "{" + sid(other) + R"(,"config":"network","sections":["guest","lan"]})")
	                  .status,
	          0);
	auto v = call("dalk", "get",
	              "{" + sid(other) + R"(,"config":"network","type":"interface"})");
	EXPECT_EQ(v.str("values/guest/.index"), "0");
	EXPECT_EQ(v.str("values/lan/.index"), "1");
	EXPECT_EQ(v.str("values/wan"), "");
	EXPECT_EQ(call("dalk", "get",
	               "{" + sid(other) + R"(,"config":"network","section":")" + sect +
	                       R"(","option":"target"})")
	                  .str("value"),
	          "203.0.113.0/24");
	ASSERT_EQ(call("dalk", "revert", "{" + sid(other) + R"(,"config":"network"})").status, 0);
	EXPECT_EQ(call("dalk", "get", "{" + sid(other) + R"(,"config":"network","section":"wan"})")
	                  .status,
	          0);
	EXPECT_EQ(get_ip(admin), "192.0.2.9");

	// A commit writes the session's changes; others then see them.
	ASSERT_EQ(call("dalk", "commit", "{" + sid(admin) + R"(,"config":"network"})").status, 0);
	EXPECT_NE(read("config/network").find("192.0.2.9"), std::string::npos);
	EXPECT_EQ(get_ip(other), "192.0.2.9");
	EXPECT_EQ(call("dalk", "changes", "{" + sid(admin) + R"(,"config":"network"})")
	                  .str("changes"),
	          "[]");
}

TEST_F(dalk_fixture, set_by_type_and_match_without_a_session)
{
	// As the WPS button does it: no session, every matching section.
	ASSERT_EQ(
	        call("dalk", "set",
	             R"({"config":"network","type":"interface","match":{"proto":"dhcp"},"values":{"metric":10}})")
	                .status,
	        0);
	auto r = call("dalk", "get", R"({"config":"network","type":"interface"})");
	EXPECT_EQ(r.str("values/wan/metric"), "10");
	EXPECT_EQ(r.str("values/lan/metric"), "");
	// Staged where the store command stages, not in a session.
	EXPECT_NE(read("save/network").find("metric"), std::string::npos);
	EXPECT_EQ(get_ip(admin), "192.0.2.1");
	EXPECT_EQ(
	        call("dalk", "get",
	             "{" + sid(admin) + R"(,"config":"network","section":"wan","option":"metric"})")
	                .status,
	        VESK_STATUS_NOT_FOUND);
	ASSERT_EQ(call("dalk", "commit", R"({"config":"network"})").status, 0);
	EXPECT_NE(read("config/network").find("metric"), std::string::npos);
	events.clear();
	ASSERT_EQ(call("dalk", "apply", "{}").status, 0);
	EXPECT_TRUE(spin_until([&] { return !events.empty(); }));
	EXPECT_EQ(events, std::vector<std::string>{"config.change network"});
}

TEST_F(dalk_fixture, the_session_acl_decides)
{
	struct {
		const char *method;
		std::string args;
		int status;
	} cases[] = {
	        {"get", R"("config":"network","section":"lan")", 0},
	        {"get", R"("config":"firewall")", VESK_STATUS_PERMISSION_DENIED},
	        {"set", R"("config":"network","section":"lan","values":{"proto":"dhcp"})",
	         VESK_STATUS_PERMISSION_DENIED},
	        {"add", R"("config":"network","type":"route")", VESK_STATUS_PERMISSION_DENIED},
	        {"delete", R"("config":"network","section":"lan")", VESK_STATUS_PERMISSION_DENIED},
	        {"order", R"("config":"network","sections":["wan"])",
	         VESK_STATUS_PERMISSION_DENIED},
	        {"commit", R"("config":"network")", VESK_STATUS_PERMISSION_DENIED},
	        {"revert", R"("config":"network")", VESK_STATUS_PERMISSION_DENIED},
	        {"changes", R"("config":"network")", 0},
	        {"get", R"("config":"system","section":"@system[0]","option":"zonename")", 0},
	        {"set", R"("config":"system","section":"@system[0]","values":{"hostname":"x"})",
	         VESK_STATUS_PERMISSION_DENIED},
	};
	for (const auto &c : cases) {
		auto r = call("dalk", c.method, "{" + sid(viewer) + "," + c.args + "}");
		EXPECT_EQ(r.status, c.status) << c.method << " " << c.args;
	}
	// A session that is no session is refused everywhere.
	EXPECT_EQ(
	        call("dalk", "get",
	             R"({"vesk_rpc_session":"0123456789abcdef0123456789abcdef","config":"network"})")
	                .status,
	        VESK_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(
	        call("dalk", "get", "{" + sid(session_zero_str) + R"(,"config":"network"})").status,
	        VESK_STATUS_PERMISSION_DENIED);
	// The viewer's view still shows the package unchanged.
	EXPECT_EQ(get_ip(viewer), "192.0.2.1");
}

TEST_F(dalk_fixture, apply_with_rollback_restores_after_the_timer)
{
	auto whole = [&] { return call("dalk", "get", R"({"config":"network"})").json; };
	std::string before = whole();
	ASSERT_EQ(
	        call("dalk", "set",
	             "{" + sid(admin) +
	                     R"(,"config":"network","section":"lan","values":{"ipaddr":"192.0.2.77"}})")
	                .status,
	        0);
	ASSERT_EQ(
	        call("dalk", "apply", "{" + sid(admin) + R"(,"rollback":true,"timeout":1})").status,
	        0);
	EXPECT_TRUE(spin_until([&] { return events.size() == 1; }));
	EXPECT_EQ(events, std::vector<std::string>{"config.change network"});
	EXPECT_EQ(get_ip(viewer), "192.0.2.77");
	// A second apply waits for the first to end, whoever asks.
	std::string other = login("root", "secret");
	EXPECT_EQ(
	        call("dalk", "apply", "{" + sid(other) + R"(,"rollback":true,"timeout":1})").status,
	        VESK_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(call("dalk", "apply", "{}").status, VESK_STATUS_PERMISSION_DENIED);
	// Another session cannot confirm it.
	EXPECT_EQ(call("dalk", "confirm", "{" + sid(other) + "}").status, VESK_STATUS_NO_DATA);

	EXPECT_TRUE(spin_until([&] { return events.size() == 2; }, 4000));
	EXPECT_EQ(events[1], "config.change network");
	EXPECT_EQ(get_ip(viewer), "192.0.2.1");
	EXPECT_EQ(whole(), before);
	EXPECT_EQ(call("dalk", "confirm", "{" + sid(admin) + "}").status, VESK_STATUS_NO_DATA);
	// Nothing left staged: a new apply has nothing to do.
	EXPECT_EQ(
	        call("dalk", "apply", "{" + sid(admin) + R"(,"rollback":true,"timeout":1})").status,
	        VESK_STATUS_NO_DATA);
}

TEST_F(dalk_fixture, confirm_keeps_and_rollback_restores_at_once)
{
	ASSERT_EQ(
	        call("dalk", "set",
	             "{" + sid(admin) +
	                     R"(,"config":"network","section":"lan","values":{"ipaddr":"192.0.2.78"}})")
	                .status,
	        0);
	ASSERT_EQ(
	        call("dalk", "apply", "{" + sid(admin) + R"(,"rollback":true,"timeout":1})").status,
	        0);
	ASSERT_EQ(call("dalk", "confirm", "{" + sid(admin) + "}").status, 0);
	spin(1500);
	EXPECT_EQ(get_ip(viewer), "192.0.2.78");
	EXPECT_TRUE(spin_until([&] { return events.size() == 1; }));
	EXPECT_EQ(events.size(), 1u);

	ASSERT_EQ(
	        call("dalk", "set",
	             "{" + sid(admin) +
	                     R"(,"config":"network","section":"lan","values":{"ipaddr":"192.0.2.79"}})")
	                .status,
	        0);
	ASSERT_EQ(call("dalk", "apply", "{" + sid(admin) + R"(,"rollback":true,"timeout":60})")
	                  .status,
	          0);
	EXPECT_EQ(get_ip(viewer), "192.0.2.79");
	ASSERT_EQ(call("dalk", "rollback", "{" + sid(admin) + "}").status, 0);
	EXPECT_EQ(get_ip(viewer), "192.0.2.78");
	EXPECT_TRUE(spin_until([&] { return events.size() == 3; }));
	EXPECT_EQ(call("dalk", "rollback", "{" + sid(admin) + "}").status, VESK_STATUS_NO_DATA);
}

TEST_F(dalk_fixture, state_adds_the_run_time_values)
{
	write("state/network", "option lan up '1'\n");
	auto st =
	        call("dalk", "state", "{" + sid(admin) + R"(,"config":"network","section":"lan"})");
	ASSERT_EQ(st.status, 0);
	EXPECT_EQ(st.str("values/up"), "1");
	EXPECT_EQ(st.str("values/ipaddr"), "192.0.2.1");
	auto get =
	        call("dalk", "get", "{" + sid(admin) + R"(,"config":"network","section":"lan"})");
	EXPECT_EQ(get.str("values/up"), "");
	EXPECT_EQ(call("dalk", "state", "{" + sid(viewer) + R"(,"config":"firewall"})").status,
	          VESK_STATUS_PERMISSION_DENIED);
}
