// The wireless library found through its file name pattern: the first match
// that loads serves, and its first backend table serves every interface.
#include "radio.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

using namespace bwc;

namespace
{

struct radio_dir : ::testing::Test {
	std::string top;
	void SetUp() override
	{
		char tmpl[] = "/tmp/bwc-radio.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		top = tmpl;
		setenv("BWC_FAKE_FINISHED", (top + "/finished").c_str(), 1);
	}
	void TearDown() override
	{
		unsetenv("BWC_FAKE_FINISHED");
		std::string cmd = "rm -rf '" + top + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	static void copy(const std::string &from, const std::string &to)
	{
		std::ifstream in(from, std::ios::binary);
		std::ofstream(to, std::ios::binary) << in.rdbuf();
	}
	std::string text(const std::string &path)
	{
		std::ifstream f(path);
		std::stringstream s;
		s << f.rdbuf();
		return s.str();
	}
};

} // namespace

TEST_F(radio_dir, the_first_matching_file_that_loads_is_used)
{
	// "a" and "b" are the stand-in built with rates 1000 and 2000; "junk"
	// is no library at all.
	const std::map<std::string, std::string> builds = {{"a", FAKE_RADIO_A},
	                                                   {"b", FAKE_RADIO_B}};
	struct cse {
		std::map<std::string, std::string> files;
		uint32_t rate; // 0: nothing loads
	};
	const cse cases[] = {
	        {{{"libfake.so", "a"}, {"libfake.so.1", "b"}}, 1000},
	        {{{"libfake.so", "junk"}, {"libfake.so.1", "b"}}, 2000},
	        {{{"libfake.so.0", "a"}, {"libfake.so.1", "b"}}, 1000},
	        {{{"libfake.so.1", "junk"}, {"libfake.so.2", "b"}}, 2000},
	        {{{"libfake.so", "junk"}}, 0},
	        {{}, 0},
	};
	int n = 0;
	for (const cse &c : cases) {
		std::string dir = top + "/" + std::to_string(n++);
		ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
		for (const auto &f : c.files) {
			std::string to = dir + "/" + f.first;
			if (f.second == "junk")
				std::ofstream(to) << "not a library\n";
			else
				copy(builds.at(f.second), to);
		}
		radio_source radio;
		std::string pattern = dir + "/libfake.so*";
		EXPECT_EQ(radio.load(pattern.c_str()), c.rate != 0) << pattern;
		if (!c.rate)
			continue;
		radio_record r{};
		ASSERT_TRUE(radio.loaded());
		EXPECT_FALSE(radio.has_table("eth0"));
		ASSERT_TRUE(radio.has_table("wlan0"));
		// the first table serves every later interface
		EXPECT_TRUE(radio.has_table("eth1"));
		radio.sample("wlan0", r);
		EXPECT_EQ(r.rate, c.rate) << pattern;
		EXPECT_EQ(r.rssi, 196); // -60 dBm
		EXPECT_EQ(r.noise, 0);  // no noise operation
	}
	// one finish call for every library that loaded, when it was unloaded
	EXPECT_EQ(text(top + "/finished"), "finished\nfinished\nfinished\nfinished\n");
}
