// Exec plug-ins: the list run, argument types, replies and the time-out.
#include "fixture.h"

#include <csignal>
#include <fstream>

namespace
{

void copy_plugin(wemp_test &, const std::string &from, const std::string &to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary);
	out << in.rdbuf();
}

void lookup_cb(vesk_context *, vesk_object_data *obj, void *priv)
{
	char *s = obj->signature ? blobval_json_format(obj->signature, true, -1) : nullptr;
	*(std::string *)priv = s ? s : "";
	free(s);
}

bool gone(pid_t pid)
{
	if (kill(pid, 0) < 0)
		return true;
	std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
	std::string line;
	std::getline(st, line);
	size_t paren = line.rfind(')');
	return paren != std::string::npos && line.compare(paren + 2, 1, "Z") == 0;
}

} // namespace

class plugin_fixture : public wemp_fixture
{
protected:
	std::string admin;
	void SetUp() override
	{
		wemp_fixture::SetUp();
		for (const char *p : {"fixture", "probe", "listless"}) {
			std::string dst = path(std::string("plugins/") + p);
			copy_plugin(*this, std::string(getenv("TEST_DATA")) + "/plugins/" + p, dst);
			chmod(dst.c_str(), 0755);
		}
		start(1);
		uint32_t id;
		ASSERT_TRUE(spin_until([&] {
			return vesk_lookup_id(cli, "fixture", &id) == 0 &&
			       vesk_lookup_id(cli, "probe", &id) == 0;
		}));
		admin = login("root", "secret");
	}
};

TEST_F(plugin_fixture, methods_and_argument_types_follow_the_list)
{
	std::string sig;
	ASSERT_EQ(vesk_lookup(cli, "fixture", lookup_cb, &sig), 0);
	EXPECT_NE(sig.find(R"("echo":{"s":3,"b":7,"n":5,"n8":7,"n16":6,"n64":4,"o":2,"a":1,)"
	                   R"("vesk_rpc_session":3})"),
	          std::string::npos)
	        << sig;
	EXPECT_NE(sig.find(R"("hang":{"vesk_rpc_session":3})"), std::string::npos) << sig;
	// The list run reads nothing; a list that is no object publishes nothing.
	ASSERT_EQ(vesk_lookup(cli, "probe", lookup_cb, &sig), 0);
	EXPECT_EQ(sig, R"({"m":{"vesk_rpc_session":3}})");
	spin(300);
	uint32_t id;
	EXPECT_NE(vesk_lookup_id(cli, "listless", &id), 0);
}

TEST_F(plugin_fixture, a_call_gets_its_arguments_and_session_on_stdin)
{
	auto r = call(
	        "fixture", "echo",
	        "{" + sid(admin) +
	                R"(,"s":"hi","b":true,"n":-5,"n8":1,"n16":2,"n64":3,"o":{"k":"v"},"a":[1,"x"]})");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.json, R"({"s":"hi","b":true,"n":-5,"n8":1,"n16":2,"n64":3,"o":{"k":"v"},)"
	                  R"("a":[1,"x"],"vesk_rpc_session":")" +
	                          admin + "\"}");
	// Without a session it runs as the unauthenticated session.
	auto anon = call("fixture", "echo", R"({"s":"x"})");
	ASSERT_EQ(anon.status, 0);
	EXPECT_EQ(anon.str("vesk_rpc_session"), session_zero_str);
	EXPECT_EQ(call("fixture", "garbage", "{}").status, VESK_STATUS_PERMISSION_DENIED);
	EXPECT_EQ(call("fixture", "echo",
	               R"({"vesk_rpc_session":"0123456789abcdef0123456789abcdef"})")
	                  .status,
	          VESK_STATUS_PERMISSION_DENIED);
}

TEST_F(plugin_fixture, replies_that_are_no_object)
{
	struct {
		const char *method;
		int status;
	} cases[] = {
	        {"garbage", VESK_STATUS_INVALID_ARGUMENT},
	        {"array", VESK_STATUS_INVALID_ARGUMENT},
	        {"trailing", VESK_STATUS_INVALID_ARGUMENT},
	        {"silent", VESK_STATUS_NO_DATA},
	        {"blank", VESK_STATUS_NO_DATA},
	};
	for (const auto &c : cases) {
		auto r = call("fixture", c.method, "{" + sid(admin) + "}");
		EXPECT_EQ(r.status, c.status) << c.method;
		EXPECT_EQ(r.json, "") << c.method;
	}
}

TEST_F(plugin_fixture, a_hanging_run_is_killed_with_its_children)
{
	auto r = call("fixture", "hang", "{" + sid(admin) + "}");
	EXPECT_EQ(r.status, VESK_STATUS_TIMEOUT);
	pid_t pid = atoi(read("hang.pid").c_str());
	ASSERT_GT(pid, 0);
	EXPECT_TRUE(spin_until([&] { return gone(pid); }, 3000)) << "sleep " << pid << " lives";
	// The daemon carries on.
	EXPECT_EQ(call("fixture", "echo", "{" + sid(admin) + "}").status, 0);
}
