#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ra.h"
#include "state.h"

namespace
{

in6_addr addr(const char *s)
{
	in6_addr a;
	inet_pton(AF_INET6, s, &a);
	return a;
}

struct ra_builder {
	std::vector<uint8_t> b;
	explicit ra_builder(uint16_t lifetime, uint8_t flags = 0)
	{
		b = {134,
		     0,
		     0,
		     0,
		     64,
		     flags,
		     static_cast<uint8_t>(lifetime >> 8),
		     static_cast<uint8_t>(lifetime),
		     0,
		     0,
		     0x75,
		     0x30,
		     0,
		     0,
		     0x03,
		     0xe8};
	}
	void opt(std::vector<uint8_t> o)
	{
		b.insert(b.end(), o.begin(), o.end());
	}
	void prefix(const char *p, uint8_t len, uint8_t flags, uint32_t valid, uint32_t pref)
	{
		std::vector<uint8_t> o = {3, 4, len, flags};
		for (uint32_t v : {valid, pref, 0u})
			for (int i = 3; i >= 0; --i)
				o.push_back(static_cast<uint8_t>(v >> (8 * i)));
		in6_addr a = addr(p);
		o.insert(o.end(), a.s6_addr, a.s6_addr + 16);
		opt(o);
	}
};

std::vector<std::string> routes()
{
	std::vector<std::string> out;
	entry e;
	size_t off = 0;
	while ((off = state_entry_next(STATE_RA_ROUTE, off, &e, nullptr))) {
		char t[INET6_ADDRSTRLEN];
		inet_ntop(AF_INET6, &e.target, t, sizeof(t));
		out.push_back(std::string(t) + "/" + std::to_string(e.length) + "," +
		              std::to_string(e.valid) + "," + std::to_string(e.priority));
	}
	return out;
}

const in6_addr router = addr("fe80::1");

void reset(bool ptp = false)
{
	for (int s : {STATE_RA_ROUTE, STATE_RA_PREFIX, STATE_RA_DNS, STATE_RA_SEARCH})
		state_clear(s);
	in6_addr id = addr("fe80::200:ff:fe00:1");
	ra_set_test(&id, ptp, RA_RDNSS_DEFAULT_LIFETIME, 3);
}

} // namespace

TEST(Ra, DropsMalformed)
{
	reset();
	ra_builder ra(1800);
	EXPECT_FALSE(ra_parse(ra.b.data(), 15, &router, 255)) << "shorter than the RA header";
	EXPECT_FALSE(ra_parse(ra.b.data(), ra.b.size(), &router, 64)) << "hop limit";
	in6_addr global = addr("2001:db8::1");
	EXPECT_FALSE(ra_parse(ra.b.data(), ra.b.size(), &global, 255)) << "not link-local";
	ra.opt({5, 0, 0, 0, 0, 0, 5, 0});
	EXPECT_FALSE(ra_parse(ra.b.data(), ra.b.size(), &router, 255)) << "option of length 0";
	ra.b.pop_back();
	EXPECT_FALSE(ra_parse(ra.b.data(), ra.b.size(), &router, 255))
	        << "options not ending at the end";
	EXPECT_TRUE(routes().empty());
}

TEST(Ra, RoutesPrefixesAndDns)
{
	reset();
	ra_builder ra(1800, 0x08); // high preference
	ra.prefix("2001:db8:1::", 64, 0xc0, 7200, 3600);
	ra.prefix("fe80::", 64, 0xc0, 7200, 3600);     // link-local: dropped
	ra.prefix("2001:db8:2::", 64, 0xc0, 100, 200); // preferred > valid: dropped
	// route information: /48 in 2 units, reserved preference, /96 in 2 units (too short)
	ra.opt({24, 2, 48, 0x18, 0, 0, 0x0e, 0x10, 0x20, 0x01, 0x0d, 0xb8, 0x00, 0x05, 0, 0});
	ra.opt({24, 2, 48, 0x10, 0, 0, 0x0e, 0x10, 0x20, 0x01, 0x0d, 0xb8, 0x00, 0x06, 0, 0});
	ra.opt({24, 2, 96, 0x00, 0, 0, 0x0e, 0x10, 0x20, 0x01, 0x0d, 0xb8, 0x00, 0x07, 0, 0});
	ra.opt({5, 1, 0, 0, 0, 0, 0x05, 0xdc});
	// RDNSS with 3600 s: capped at the router lifetime
	std::vector<uint8_t> rdnss = {25, 3, 0, 0, 0, 0, 0x0e, 0x10};
	in6_addr dns = addr("2001:db8::53");
	rdnss.insert(rdnss.end(), dns.s6_addr, dns.s6_addr + 16);
	ra.opt(rdnss);
	// DNSSL with a label holding a blank and a dollar
	ra.opt({31, 3,   0,   0,   0, 0, 0x0e, 0x10, 3, 'a', ' ', '$',
	        3,  'o', 'r', 'g', 0, 0, 0,    0,    0, 0,   0,   0});
	ASSERT_TRUE(ra_parse(ra.b.data(), ra.b.size(), &router, 255));
	std::vector<std::string> want = {"::/0,1800,384", "2001:db8:1::/64,7200,256",
	                                 "2001:db8:5::/48,3600,640"};
	EXPECT_EQ(want, routes());
	EXPECT_EQ(1500, ra_get_mtu());
	EXPECT_EQ(64, ra_get_hoplimit());
	EXPECT_EQ(30000, ra_get_reachable());
	EXPECT_EQ(1000, ra_get_retransmit());
	entry e;
	const uint8_t *aux;
	ASSERT_TRUE(state_entry_next(STATE_RA_PREFIX, 0, &e, nullptr));
	char t[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, &e.target, t, sizeof(t));
	EXPECT_STREQ("2001:db8:1:0:200:ff:fe00:1", t);
	ASSERT_TRUE(state_entry_next(STATE_RA_DNS, 0, &e, nullptr));
	EXPECT_EQ(1800u, e.valid);
	ASSERT_TRUE(state_entry_next(STATE_RA_SEARCH, 0, &e, &aux));
	EXPECT_EQ(std::string("a\\032\\036.org"),
	          std::string(reinterpret_cast<const char *>(aux), e.auxlen));
	// the same RA again: within the hold-off nothing changes
	EXPECT_FALSE(ra_parse(ra.b.data(), ra.b.size(), &router, 255));
}

TEST(Ra, PrefixLifetimeFloorAndPointToPoint)
{
	reset(true);
	ra_builder ra(0);
	ra.prefix("2001:db8:1::", 64, 0xc0, 10000, 9000);
	ASSERT_TRUE(ra_parse(ra.b.data(), ra.b.size(), &router, 255));
	EXPECT_TRUE(routes().empty())
	        << "no on-link route on point-to-point, and lifetime 0 means no default route";
	ra_builder again(0);
	again.prefix("2001:db8:1::", 64, 0xc0, 60, 30);
	ra_parse(again.b.data(), again.b.size(), &router, 255);
	entry e;
	ASSERT_TRUE(state_entry_next(STATE_RA_PREFIX, 0, &e, nullptr));
	EXPECT_EQ(7200u, e.valid);
	EXPECT_EQ(30u, e.preferred);
}
