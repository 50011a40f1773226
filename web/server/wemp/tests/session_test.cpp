// Logins, the ACL table, session values, destroy and expiry.
#include "fixture.h"

#include <cctype>

TEST_F(wemp_fixture, login_replies_a_session_with_its_groups)
{
	start();
	auto r = call("session", "login", R"({"username":"root","password":"secret"})");
	ASSERT_EQ(r.status, 0);
	std::string id = r.str("vesk_rpc_session");
	ASSERT_EQ(id.size(), 32u);
	for (char c : id)
		EXPECT_TRUE(isxdigit((unsigned char)c));
	EXPECT_NE(id, session_zero_id);
	EXPECT_EQ(r.str("timeout"), "300");
	EXPECT_EQ(r.str("expires"), "300");
	EXPECT_EQ(r.str("data/username"), "root");
	EXPECT_EQ(r.str("acls/access-group/net-admin"), R"(["read","write"])");
	EXPECT_EQ(r.str("acls/dalk/network"), R"(["read","write"])");

	auto v = call("session", "login",
	              R"({"username":"viewer","password":"look","timeout":1000})");
	ASSERT_EQ(v.status, 0);
	EXPECT_EQ(v.str("timeout"), "1000");
	EXPECT_EQ(v.str("acls/access-group/net-admin"), R"(["read"])");
	EXPECT_NE(v.str("vesk_rpc_session"), id);
}

TEST_F(wemp_fixture, wrong_credentials_give_no_session)
{
	start();
	struct {
		const char *args;
		int status;
	} cases[] = {
	        {R"({"username":"root","password":"wrong"})", VESK_STATUS_PERMISSION_DENIED},
	        {R"({"username":"root","password":""})", VESK_STATUS_PERMISSION_DENIED},
	        {R"({"username":"nobody-here","password":"secret"})",
	         VESK_STATUS_PERMISSION_DENIED},
	        {R"({"username":"locked","password":""})", VESK_STATUS_PERMISSION_DENIED},
	        {R"({"username":"root"})", VESK_STATUS_INVALID_ARGUMENT},
	};
	for (const auto &c : cases) {
		auto r = call("session", "login", c.args);
		EXPECT_EQ(r.status, c.status) << c.args;
		EXPECT_EQ(r.str("vesk_rpc_session"), "") << c.args;
	}
}

TEST_F(wemp_fixture, shadow_accounts_and_empty_passwords)
{
	start();
	// "$p$admin" takes admin's hash from the shadow file; "$p$guest" an
	// empty one, which only the empty password matches.
	EXPECT_EQ(
	        call("session", "login", R"({"username":"admin","password":"fromshadow"})").status,
	        0);
	EXPECT_EQ(call("session", "login", R"({"username":"guest","password":""})").status, 0);
	EXPECT_EQ(call("session", "login", R"({"username":"guest","password":"x"})").status,
	          VESK_STATUS_PERMISSION_DENIED);
}

TEST_F(wemp_fixture, repeated_failures_lock_out_that_user_only)
{
	start();
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(call("session", "login", R"({"username":"root","password":"no"})").status,
		          VESK_STATUS_PERMISSION_DENIED);
	// Even the right password is refused while locked out.
	EXPECT_EQ(call("session", "login", R"({"username":"root","password":"secret"})").status,
	          VESK_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(call("session", "login", R"({"username":"viewer","password":"look"})").status, 0);
	spin(1300);
	EXPECT_EQ(call("session", "login", R"({"username":"root","password":"secret"})").status, 0);
}

TEST_F(wemp_fixture, access_answers_from_the_groups)
{
	start();
	std::string admin = login("root", "secret");
	std::string viewer = login("viewer", "look");
	struct {
		const std::string &sess;
		const char *scope, *object, *function;
		bool access;
	} cases[] = {
	        {admin, "vesk", "fixture", "echo", true},
	        {admin, "vesk", "fixture", "anything", true},
	        {admin, "vesk", "hostapd.wlan0", "del_client", true},
	        {admin, "vesk", "hostapd.wlan0", "wps_start", false},
	        {admin, "dalk", "network", "write", true},
	        {admin, "dalk", "firewall", "read", false},
	        {admin, "file", "/usr/sbin/iptables -Z", "exec", true},
	        {admin, "file", "/usr/sbin/ip6tables -Z", "exec", false},
	        {admin, "cgi-xfer", "exec", "write", true},
	        {viewer, "dalk", "network", "read", true},
	        {viewer, "dalk", "network", "write", false},
	        {viewer, "dalk", "system", "read", true},
	        {viewer, "cgi-xfer", "exec", "write", false},
	        {session_zero_str, "vesk", "session", "login", true},
	        {session_zero_str, "vesk", "fixture", "echo", true},
	        {session_zero_str, "vesk", "fixture", "hang", false},
	        {session_zero_str, "dalk", "network", "read", false},
	};
	for (const auto &c : cases) {
		std::string args = "{\"vesk_rpc_session\":\"" + c.sess + "\",\"scope\":\"" +
		                   c.scope + "\",\"object\":\"" + c.object + "\",\"function\":\"" +
		                   c.function + "\"}";
		auto r = call("session", "access", args);
		ASSERT_EQ(r.status, 0) << args;
		EXPECT_EQ(r.str("access"), c.access ? "true" : "false") << args;
	}
}

TEST_F(wemp_fixture, access_table_of_a_session)
{
	start();
	std::string admin = login("root", "secret");
	auto r = call("session", "access", "{\"vesk_rpc_session\":\"" + admin + "\"}");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.str("access-group/net-admin"), R"(["read","write"])");
	EXPECT_EQ(r.str("access-group/status"), R"(["read"])");
	EXPECT_EQ(r.str("vesk/fixture"), R"(["*","echo"])");
	EXPECT_EQ(r.str("vesk/hostapd.*"), R"(["del_client"])");
	EXPECT_EQ(r.str("dalk/network"), R"(["read","write"])");
	EXPECT_EQ(r.str("cgi-xfer/exec"), R"(["read","write"])");

	// The unauthenticated session holds the groups of both files.
	auto z = call("session", "access", "{\"vesk_rpc_session\":\"" + session_zero_str + "\"}");
	ASSERT_EQ(z.status, 0);
	EXPECT_EQ(z.str("access-group/unauthenticated"), R"(["read","write"])");
	EXPECT_EQ(z.str("vesk/session"), R"(["access","login"])");
	EXPECT_EQ(z.str("vesk/fixture"), R"(["echo"])");
}

TEST_F(wemp_fixture, unknown_and_malformed_ids_find_no_session)
{
	start();
	std::string admin = login("root", "secret");
	std::string upper = admin;
	for (auto &c : upper)
		c = (char)toupper((unsigned char)c);
	for (const std::string &id :
	     {std::string("0123456789abcdef0123456789abcdef"), admin.substr(0, 31), admin + "0",
	      std::string("../../../../../../etc/passwd/aa"), upper == admin ? "x" : upper,
	      std::string("")}) {
		auto r = call("session", "access", "{\"vesk_rpc_session\":\"" + id + "\"}");
		EXPECT_EQ(r.status, VESK_STATUS_NOT_FOUND) << id;
		EXPECT_EQ(r.json, "") << id;
	}
	EXPECT_EQ(call("session", "access", "{}").status, VESK_STATUS_INVALID_ARGUMENT);
}

TEST_F(wemp_fixture, values_get_set_and_destroy)
{
	start();
	std::string s = login("root", "secret");
	std::string sid = "\"vesk_rpc_session\":\"" + s + "\"";
	ASSERT_EQ(call("session", "set", "{" + sid + R"(,"values":{"token":"abc","n":5}})").status,
	          0);
	ASSERT_EQ(call("session", "set", "{" + sid + R"(,"values":{"token":"def"}})").status, 0);
	auto all = call("session", "get", "{" + sid + "}");
	ASSERT_EQ(all.status, 0);
	EXPECT_EQ(all.str("values"), R"({"n":5,"token":"def","username":"root"})");
	auto some = call("session", "get", "{" + sid + R"(,"keys":["token","missing"]})");
	EXPECT_EQ(some.str("values"), R"({"token":"def"})");

	// The unauthenticated session keeps values too, and cannot end.
	std::string zid = "\"vesk_rpc_session\":\"" + session_zero_str + "\"";
	ASSERT_EQ(call("session", "set", "{" + zid + R"(,"values":{"rollback":{"token":"t"}}})")
	                  .status,
	          0);
	EXPECT_EQ(call("session", "get", "{" + zid + R"(,"keys":["rollback"]})").str("values"),
	          R"({"rollback":{"token":"t"}})");
	EXPECT_EQ(call("session", "destroy", "{" + zid + "}").status,
	          VESK_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(call("session", "access", "{" + zid + "}").status, 0);

	EXPECT_EQ(call("session", "destroy", "{" + sid + "}").status, 0);
	EXPECT_EQ(call("session", "get", "{" + sid + "}").status, VESK_STATUS_NOT_FOUND);
	EXPECT_EQ(call("session", "destroy", "{" + sid + "}").status, VESK_STATUS_NOT_FOUND);
}

TEST_F(wemp_fixture, sessions_expire_unless_used)
{
	start();
	auto a = call("session", "login", R"({"username":"root","password":"secret","timeout":1})");
	auto b = call("session", "login", R"({"username":"root","password":"secret","timeout":2})");
	std::string ida = a.str("vesk_rpc_session"), idb = b.str("vesk_rpc_session");
	// b is used every half second and stays; a is left alone and ends.
	for (int i = 0; i < 4; i++) {
		spin(500);
		EXPECT_EQ(call("session", "get", "{\"vesk_rpc_session\":\"" + idb + "\"}").status,
		          0);
	}
	EXPECT_EQ(call("session", "get", "{\"vesk_rpc_session\":\"" + ida + "\"}").status,
	          VESK_STATUS_NOT_FOUND);
	spin(2500);
	EXPECT_EQ(call("session", "get", "{\"vesk_rpc_session\":\"" + idb + "\"}").status,
	          VESK_STATUS_NOT_FOUND);
}
