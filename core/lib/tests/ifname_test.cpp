// The interface name check: what may reach paths and scripts.
#include <libsarn/ifname.h>

#include <gtest/gtest.h>

#include <string>

TEST(Ifname, Table)
{
	struct tcase {
		std::string name;
		bool valid;
	};
	const tcase cases[] = {
	        {"eth0", true},
	        {"br-lan", true},
	        {"wlan0.1", true},
	        {"e", true},
	        {"a23456789012345", true},   // 15 bytes, the longest
	        {"a234567890123456", false}, // 16 bytes
	        {"", false},
	        {".", false},
	        {"..", false},
	        {"...", true},
	        {".eth0", true},
	        {"../eth0", false},
	        {"eth/0", false},
	        {"/", false},
	        {"eth0:1", false},
	        {"eth 0", false},
	        {"eth\t0", false},
	        {"eth0\n", false},
	        {std::string("eth\x01", 4), false},
	        {"eth\x7f", false},
	        {"eth\xc3\xa9", false}, // not ASCII
	        {"*", true},
	};
	for (const tcase &c : cases)
		EXPECT_EQ(ifname_valid(c.name.c_str()), c.valid) << '"' << c.name << '"';
}

TEST(Ifname, NullAndLong)
{
	EXPECT_FALSE(ifname_valid(nullptr));
	EXPECT_FALSE(ifname_valid(std::string(4096, 'x').c_str()));
}
