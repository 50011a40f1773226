// Address list changes: which differences count as a change.
#include "telsid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

static telsid_ipaddr addr(const char *a, uint32_t pref, uint32_t valid)
{
	telsid_ipaddr r = {};
	inet_pton(AF_INET6, a, &r.addr.in6);
	r.prefix = 64;
	r.preferred = pref;
	r.valid = valid;
	return r;
}

TEST(AddrListChange, Table)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	telsid_ipaddr base[] = {addr("2001:db8::1", now + 100, now + 200)};
	struct {
		const char *what;
		telsid_ipaddr n;
		bool changed;
	} cases[] = {
	        {"same", addr("2001:db8::1", now + 100, now + 200), false},
	        {"longer lifetimes", addr("2001:db8::1", now + 300, now + 400), false},
	        {"shorter valid", addr("2001:db8::1", now + 100, now + 150), true},
	        {"shorter preferred", addr("2001:db8::1", now + 50, now + 200), true},
	        {"deprecated", addr("2001:db8::1", now, now + 200), true},
	        {"other address", addr("2001:db8::2", now + 100, now + 200), true},
	};
	for (auto &c : cases)
		EXPECT_EQ(netlink_addrs_changed(base, 1, &c.n, 1), c.changed) << c.what;
	EXPECT_TRUE(netlink_addrs_changed(base, 1, nullptr, 0));
}
