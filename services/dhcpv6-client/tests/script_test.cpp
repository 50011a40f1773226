#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client.h"
#include "script.h"
#include "state.h"

namespace
{

std::map<std::string, std::string> environment()
{
	std::map<std::string, std::string> env;
	script_environment(
	        [](const std::string &kv, void *ctx) {
		        auto *m = static_cast<std::map<std::string, std::string> *>(ctx);
		        size_t eq = kv.find('=');
		        (*m)[kv.substr(0, eq)] = kv.substr(eq + 1);
	        },
	        &env);
	return env;
}

void add_prefix(const char *p, uint8_t len, uint32_t iaid, const char *excluded, int16_t exlen)
{
	entry e = {};
	inet_pton(AF_INET6, p, &e.target);
	e.length = len;
	e.valid = 7200;
	e.preferred = 3600;
	e.iaid = iaid;
	if (excluded) {
		inet_pton(AF_INET6, excluded, &e.router);
		e.priority = exlen;
	}
	state_merge(STATE_IA_PD, e, nullptr, 0, 0);
}

} // namespace

TEST(Script, EnvironmentWhileBoundAndNot)
{
	for (int s = 0; s < STATE_MAX; ++s)
		state_clear(s);
	add_prefix("2001:db8:100::", 56, 1, "2001:db8:100:2a::", 64);
	add_prefix("2001:db8:200::", 56, 0x77616e00, nullptr, 0);
	// a search list with a hostile name: blank, semicolon and backquote
	const uint8_t search[] = {7,   'e', 'x', 'a', 'm', 'p', 'l', 'e', 3,   'c',
	                          'o', 'm', 0,   5,   'a', ' ', ';', '`', 'b', 0};
	state_add(STATE_SEARCH, search, sizeof(search));
	const uint8_t custom[] = {0x01, 0xf4, 0, 2, 0xab, 0xba};
	state_add(STATE_CUSTOM_OPTS, custom, sizeof(custom));

	client_bound = false;
	auto env = environment();
	EXPECT_EQ(0u, env.count("PREFIXES"));
	EXPECT_EQ(0u, env.count("ADDRESSES"));
	EXPECT_EQ(0u, env.count("MAPE"));
	EXPECT_EQ("", env.at("RDNSS"));
	EXPECT_EQ("", env.at("CER"));
	EXPECT_EQ("0", env.at("RA_MTU"));
	EXPECT_EQ("abba", env.at("OPTION_500"));
	EXPECT_EQ("example.com a\\032\\059\\096b", env.at("DOMAINS"));

	client_bound = true;
	env = environment();
	EXPECT_EQ("2001:db8:100::/56,3600,7200,excluded=2001:db8:100:2a::/64 "
	          "2001:db8:200::/56,3600,7200,class=77616e00",
	          env.at("PREFIXES"));
	EXPECT_EQ("", env.at("ADDRESSES"));
	client_bound = false;
}

TEST(Script, SoftwireRules)
{
	// MAP-E container: one rule (F flag, ea-len 16, 192.0.2.0/24, 2001:db8::/32
	// with port parameters) and a BR
	const uint8_t mape[] = {0, 89, 0, 20, 1, 16, 24, 192, 0, 2, 0, 32, 0x20, 0x01, 0x0d, 0xb8,
	                        0, 93, 0, 4, 6, 8, 0x12, 0x34, 0, 90, 0, 16, 0x20, 0x01, 0x0d, 0xb8,
	                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
	                        // a rule whose prefix does not fit is skipped
	                        0, 89, 0, 8, 0, 16, 24, 192, 0, 2, 0, 64};
	EXPECT_EQ("fmr,type=map-e,ealen=16,prefix4len=24,prefix6len=32,ipv4prefix=192.0.2.0,"
	          "ipv6prefix=2001:db8::,"
	          "offset=6,psidlen=8,psid=4660,br=2001:db8::1, ",
	          script_softwire_rules("map-e", mape, sizeof(mape)));
	const uint8_t lw[] = {0, 92, 0, 9, 192, 0, 2, 7, 32, 0x20, 0x01, 0x0d, 0xb8};
	EXPECT_EQ("type=lw4o6,prefix4len=32,prefix6len=32,ipv4prefix=192.0.2.7,ipv6prefix=2001:db8:"
	          ":, ",
	          script_softwire_rules("lw4o6", lw, sizeof(lw)));
}

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

TEST(Script, NewReportKeepsPendingBoundAndForgetsIt)
{
	char dir[] = "/tmp/pelkast-script.XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string script = std::string(dir) + "/rec.sh", log = std::string(dir) + "/log";
	{
		std::ofstream f(script);
		f << "#!/bin/sh\necho \"$1 $2\" >> " << log << "\n";
	}
	chmod(script.c_str(), 0755);
	static std::string path;
	path = script;
	script_init(path.c_str(), "wan0");
	// a delayed "bound" is still sleeping when "ra-updated" comes: the
	// sleeping run is ended and the new one reports "bound"; the next
	// report is its own again
	script_call("bound", 30, true);
	script_call("ra-updated", 0, false);
	for (int i = 0; i < 50 && access(log.c_str(), F_OK); ++i)
		usleep(100000);
	script_call("ra-updated", 0, false);
	std::string text;
	for (int i = 0; i < 50; ++i) {
		std::ifstream in(log);
		std::stringstream ss;
		ss << in.rdbuf();
		text = ss.str();
		if (text.find("ra-updated") != std::string::npos)
			break;
		usleep(100000);
	}
	EXPECT_EQ("wan0 bound\nwan0 ra-updated\n", text);
	unlink(log.c_str());
	unlink(script.c_str());
	rmdir(dir);
}

TEST(Script, EndedRunTakesItsCommandsWithIt)
{
	char dir[] = "/tmp/pelkast-script.XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string script = std::string(dir) + "/rec.sh", log = std::string(dir) + "/log";
	{
		// the first run is still in a command when the next one starts;
		// that command must not write after the next report
		std::ofstream f(script);
		f << "#!/bin/sh\n"
		  << "echo \"$2\" >> " << log << "\n"
		  << "[ \"$2\" = first ] && sh -c 'sleep 1; echo late >> " << log << "'\n"
		  << "exit 0\n";
	}
	chmod(script.c_str(), 0755);
	static std::string path;
	path = script;
	script_init(path.c_str(), "wan0");
	script_call("first", 0, false);
	for (int i = 0; i < 50 && access(log.c_str(), F_OK); ++i)
		usleep(100000);
	usleep(100000);
	script_call("second", 0, false);
	// reaping interrupts a plain sleep: wait out the late writer's second
	struct timespec left = {2, 0};
	while (nanosleep(&left, &left) != 0)
		;
	std::ifstream in(log);
	std::stringstream ss;
	ss << in.rdbuf();
	EXPECT_EQ("first\nsecond\n", ss.str());
	unlink(log.c_str());
	unlink(script.c_str());
	rmdir(dir);
}
