// The configuration model: durations, host names, hex text, interface
// options and host entries, parsed from the store's own conversion.
#include "telsid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsarn/blobval.h>

static const char *test_ifname = "lo";

namespace
{
struct Buf {
	blob_buf b = {};
	Buf()
	{
		blob_buf_init(&b, 0);
	}
	~Buf()
	{
		blob_buf_free(&b);
	}
	void s(const char *n, const char *v)
	{
		blobval_add_string(&b, n, v);
	}
	void list(const char *n, std::initializer_list<const char *> v)
	{
		void *c = blobval_open_array(&b, n);
		for (const char *x : v)
			blobval_add_string(&b, nullptr, x);
		blobval_close_array(&b, c);
	}
	interface *parse(const char *name)
	{
		if (config_parse_interface(blob_data(b.head), blob_len(b.head), name, true))
			return nullptr;
		interface *i;
		return avl_find_element(&interfaces, name, i, avl);
	}
};

class Config : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		config_init();
	}
	void TearDown() override
	{
		interface *i, *t;
		avl_for_each_element_safe(&interfaces, i, avl, t) config_close_interface(i);
	}
};
} // namespace

TEST(Duration, Table)
{
	struct {
		const char *in;
		double out;
	} cases[] = {{"5", 60},     {"1.5h", 5400}, {"infinite", 4294967295.0},
	             {"10x", -1},   {"0", 60},      {"2m", 120},
	             {"1d", 86400}, {"1w", 604800}, {"90s", 90},
	             {"-5", -5}};
	for (auto &c : cases)
		EXPECT_EQ(parse_leasetime_value(c.in), c.out) << c.in;
	// Out of range and NaN never reach an undefined conversion.
	EXPECT_EQ(telsid_duration_to_u32(1e30), 0xFFFFFFFFu);
	EXPECT_EQ(telsid_duration_to_u32(parse_leasetime_value("nan")), 0u);
}

TEST(Hostname, Table)
{
	const char *good[] = {"a", "host-1", "a_b.example", "example.com.", "x1"};
	const char *bad[] = {
	        "",         ".",
	        "-a",       "a-",
	        "a..b",     "a b",
	        "_x",       "a.-b",
	        "ex.com..", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
	for (auto s : good)
		EXPECT_TRUE(telsid_valid_hostname(s)) << s;
	for (auto s : bad)
		EXPECT_FALSE(telsid_valid_hostname(s)) << s;
}

TEST(Unhexlify, Table)
{
	uint8_t out[4];
	EXPECT_EQ(telsid_unhexlify(out, 4, "00:1a:FF"), 3);
	EXPECT_EQ(out[1], 0x1a);
	EXPECT_EQ(out[2], 0xff);
	EXPECT_EQ(telsid_unhexlify(out, 2, "0102030405"), 2);
	EXPECT_EQ(telsid_unhexlify(out, 4, "0g"), -1);
	EXPECT_EQ(telsid_unhexlify(out, 4, "x1"), -1);
	EXPECT_EQ(telsid_unhexlify(out, 4, ""), 0);
}

TEST_F(Config, DefaultsAndDurations)
{
	Buf b;
	b.s("leasetime", "10x");
	b.s("preferred_lifetime", "5");
	interface *i = b.parse("lan");
	ASSERT_NE(i, nullptr);
	EXPECT_STREQ(i->ifname, "lo");
	EXPECT_EQ(i->dhcpv4_leasetime, 43200u); // bad value keeps the old one
	EXPECT_EQ(i->preferred_lifetime, 60u);
	EXPECT_TRUE(i->ignore);
	EXPECT_EQ(i->ra_flags, 0x40);
	EXPECT_TRUE(i->ra_slaac);
	EXPECT_EQ(i->ra_maxinterval, 600);
	EXPECT_EQ(i->ra_mininterval, 200);
	EXPECT_EQ(i->ra_lifetime, -1);
	EXPECT_EQ(ntohl(i->dhcpv4_start.s_addr), 100u);
	EXPECT_EQ(ntohl(i->dhcpv4_end.s_addr), 249u);
}

TEST_F(Config, RaFlagsAndManagement)
{
	struct {
		std::initializer_list<const char *> flags;
		const char *mgmt;
		const char *slaac;
		uint8_t want;
		bool want_slaac;
	} cases[] = {
	        {{"none"}, nullptr, nullptr, 0x00, true},
	        {{"managed-config", "bogus", "home-agent"}, nullptr, nullptr, 0x80, true},
	        {{}, "2", nullptr, 0xC0, false},
	        {{}, "1", nullptr, 0xC0, true},
	        {{}, "2", "1", 0x40, true}, // ra_slaac present: ra_management ignored
	        {{}, "7", nullptr, 0x40, true},
	};
	for (auto &c : cases) {
		Buf b;
		if (c.flags.size())
			b.list("ra_flags", c.flags);
		if (c.mgmt)
			b.s("ra_management", c.mgmt);
		if (c.slaac)
			b.s("ra_slaac", c.slaac);
		interface *i = b.parse("lan");
		ASSERT_NE(i, nullptr);
		EXPECT_EQ(i->ra_flags, c.want);
		EXPECT_EQ(i->ra_slaac, c.want_slaac);
		TearDown();
	}
}

TEST_F(Config, PrefixFilterModesDnsDomains)
{
	struct {
		const char *filter;
		uint8_t len;
	} cases[] = {{"2001:db8::/0x30", 48}, {"2001:db8::/129", 0}, {"2001:db8::", 0},
	             {"2001:db8::/", 0},      {"2001:db8::/56", 56}, {"nonsense/8", 0}};
	for (auto &c : cases) {
		Buf b;
		b.s("prefix_filter", c.filter);
		interface *i = b.parse("lan");
		ASSERT_NE(i, nullptr);
		EXPECT_EQ(i->pio_filter_length, c.len) << c.filter;
		TearDown();
	}
	Buf b;
	b.s("ra", "server");
	b.s("ndp", "bogus");
	b.list("dns", {"2001:db8::53", "192.0.2.1", "0.0.0.0", "::", "junk"});
	b.list("domain", {"lan.", "example.org"});
	b.s("ra_preference", "low");
	b.s("ra_hoplimit", "300");
	b.s("ra_reachabletime", "3600000");
	b.s("dhcpv6_raw", "0017001020010db8");
	interface *i = b.parse("lan");
	ASSERT_NE(i, nullptr);
	EXPECT_EQ(i->ra, MODE_SERVER);
	EXPECT_EQ(i->ndp, MODE_DISABLED);
	EXPECT_FALSE(i->ignore);
	EXPECT_TRUE(i->always_rewrite_dns);
	ASSERT_EQ(i->dns_cnt, 1u);
	EXPECT_EQ(i->dhcpv4_dns_cnt, 1u);
	const uint8_t wire[] = {3,   'l', 'a', 'n', 0, 7,   'e', 'x', 'a',
	                        'm', 'p', 'l', 'e', 3, 'o', 'r', 'g', 0};
	ASSERT_EQ(i->search_len, sizeof(wire));
	EXPECT_EQ(memcmp(i->search, wire, sizeof(wire)), 0);
	EXPECT_EQ(i->route_preference, -1);
	EXPECT_EQ(i->ra_hoplimit, 0u);
	EXPECT_EQ(i->ra_reachabletime, 3600000u);
	EXPECT_EQ(i->dhcpv6_raw_len, 8u);
	// A second parse of the same record appends to its lists.
	Buf again;
	again.list("dns", {"2001:db8::54"});
	ASSERT_EQ(again.parse("lan"), i);
	EXPECT_EQ(i->dns_cnt, 2u);
}

TEST_F(Config, HostEntries)
{
	struct {
		const char *ip, *hostid, *name, *mac, *leasetime;
		int ret;
		uint32_t want_id;
	} cases[] = {
	        {"10.0.0.7", nullptr, "a", nullptr, nullptr, 0, 0x7},
	        {"10.0.0.250", nullptr, "b", "00:11:22:33:44:55", nullptr, 0, 0x250},
	        {nullptr, "1ff", "c", "00:11:22:33:44:56", "1h", 0, 0x1ff},
	        {nullptr, "100000000", "d", "00:11:22:33:44:57", nullptr, -1, 0},
	        {"10.0.0.300", nullptr, "e", nullptr, nullptr, -1, 0},
	        {nullptr, nullptr, "-bad", nullptr, nullptr, -1, 0},
	        {nullptr, nullptr, "f", "zz", nullptr, -1, 0},
	        {nullptr, nullptr, "g", "00:11:22:33:44:58", "-3", -1, 0},
	};
	for (auto &c : cases) {
		Buf b;
		if (c.ip)
			b.s("ip", c.ip);
		if (c.hostid)
			b.s("hostid", c.hostid);
		if (c.name)
			b.s("name", c.name);
		if (c.mac)
			b.s("mac", c.mac);
		if (c.leasetime)
			b.s("leasetime", c.leasetime);
		EXPECT_EQ(set_lease_from_blobval(b.b.head), c.ret) << c.name;
		if (c.ret == 0) {
			lease *l = config_find_lease_by_hostid(c.want_id);
			ASSERT_NE(l, nullptr) << c.name;
			EXPECT_STREQ(l->hostname, c.name);
		}
	}
	verlist_flush_all(&leases);
}

// The bus side stands in: every logical name maps to the test device.
const char *vesk_get_ifname(const char *)
{
	return test_ifname;
}
bool vesk_has_prefix(const char *, const char *)
{
	return false;
}
void vesk_apply_network(void)
{
}
int vesk_init(void)
{
	return 0;
}
void vesk_register_dhcp_object(void)
{
}
