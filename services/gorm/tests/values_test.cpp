// The value syntaxes of the firewall package.
#include "values.h"

#include <gtest/gtest.h>

namespace
{

TEST(Values, BooleansAreTrueOnlyForTrueYesAndOne)
{
	for (const char *t : {"true", "yes", "1"}) {
		bool b = false;
		EXPECT_TRUE(gorm_parse_bool(t, b) && b) << t;
	}
	for (const char *f : {"false", "0", "off", "no", "on", "enabled", "TRUE", ""}) {
		bool b = true;
		EXPECT_TRUE(gorm_parse_bool(f, b));
		EXPECT_FALSE(b) << f;
	}
}

TEST(Values, TargetsMatchByPrefixInTableOrder)
{
	struct {
		const char *text;
		int flag;
	} cases[] = {{"d", GORM_DROP},        {"ds", GORM_DSCP},    {"dn", GORM_DNAT},
	             {"accept", GORM_ACCEPT}, {"REJ", GORM_REJECT}, {"masq", GORM_MASQUERADE},
	             {"n", GORM_NOTRACK},     {"h", GORM_HELPER},   {"s", GORM_SNAT}};
	for (const auto &c : cases) {
		int t = 0;
		EXPECT_TRUE(gorm_parse_target(c.text, t)) << c.text;
		EXPECT_EQ(t, c.flag) << c.text;
	}
	int t;
	EXPECT_FALSE(gorm_parse_target("", t));
	EXPECT_FALSE(gorm_parse_target("acceptx", t));
}

TEST(Values, Limits)
{
	gorm_limit l;
	ASSERT_TRUE(gorm_parse_limit("1000/sec", l));
	EXPECT_EQ(l.rate, 1000);
	EXPECT_EQ(l.unit, GORM_LIMIT_SECOND);
	ASSERT_TRUE(gorm_parse_limit("! 5/m", l));
	EXPECT_TRUE(l.invert);
	EXPECT_EQ(l.unit, GORM_LIMIT_MINUTE);
	EXPECT_FALSE(gorm_parse_limit("1000", l));
	EXPECT_FALSE(gorm_parse_limit("10/fortnight", l));
	EXPECT_FALSE(gorm_parse_limit("x/second", l));
}

TEST(Values, IcmpTypesCarryTheirFamilies)
{
	std::vector<gorm_icmp> v;
	ASSERT_TRUE(gorm_parse_icmp_type("echo-request", v));
	EXPECT_EQ(v[0].family, GORM_FAMILY_ANY);
	EXPECT_EQ(v[0].type, 8);
	EXPECT_EQ(v[0].type6, 128);
	ASSERT_TRUE(gorm_parse_icmp_type("packet-too-big", v));
	EXPECT_EQ(v[1].family, GORM_FAMILY_V6);
	EXPECT_EQ(v[1].type6, 2);
	ASSERT_TRUE(gorm_parse_icmp_type("130/0", v));
	EXPECT_EQ(v[2].family, GORM_FAMILY_ANY);
	EXPECT_EQ(v[2].code_min, 0);
	EXPECT_EQ(v[2].code_max, 0);
	ASSERT_TRUE(gorm_parse_icmp_type("host-unreachable", v));
	EXPECT_EQ(v[3].family, GORM_FAMILY_V4);
	EXPECT_EQ(v[3].code_min, 1);
	EXPECT_FALSE(gorm_parse_icmp_type("256", v));
	EXPECT_FALSE(gorm_parse_icmp_type("3/256", v));
	EXPECT_FALSE(gorm_parse_icmp_type("no-such-type", v));
}

TEST(Values, AddressesMasksAndRanges)
{
	gorm_address a;
	ASSERT_TRUE(gorm_parse_address("10.0.0.0/8", a));
	EXPECT_EQ(gorm_mask_prefix(GORM_FAMILY_V4, a.mask), 8);
	ASSERT_TRUE(gorm_parse_address("!10.0.0.1", a));
	EXPECT_TRUE(a.invert);
	EXPECT_EQ(gorm_mask_prefix(GORM_FAMILY_V4, a.mask), 32);
	ASSERT_TRUE(gorm_parse_address("192.0.2.0/255.255.255.0", a));
	EXPECT_EQ(gorm_mask_prefix(GORM_FAMILY_V4, a.mask), 24);
	ASSERT_TRUE(gorm_parse_address("10.0.0.0/-8", a)); // the complement of /8
	EXPECT_EQ(a.mask[0], 0);
	EXPECT_EQ(a.mask[1], 0xff);
	ASSERT_TRUE(gorm_parse_address("2001:db8::/64", a));
	EXPECT_EQ(a.family, GORM_FAMILY_V6);
	EXPECT_EQ(gorm_mask_prefix(GORM_FAMILY_V6, a.mask), 64);
	ASSERT_TRUE(gorm_parse_address("192.0.2.1-192.0.2.9", a));
	EXPECT_TRUE(a.range);
	EXPECT_FALSE(gorm_parse_address("10.0.0.0/33", a));
	EXPECT_FALSE(gorm_parse_address("10.0.0.0/ffff::", a));
	EXPECT_FALSE(gorm_parse_address("192.0.2.1-2001:db8::1", a));
	EXPECT_FALSE(gorm_parse_address("lan", a));
}

TEST(Values, NetworksWithoutInterfaceListArePlaceholders)
{
	std::vector<gorm_address> v;
	ASSERT_TRUE(gorm_parse_network("!lan", v, nullptr));
	ASSERT_EQ(v.size(), 1u);
	EXPECT_FALSE(v[0].set);
	EXPECT_TRUE(v[0].resolved);
	EXPECT_TRUE(v[0].invert);
}

TEST(Values, DatesTimesAndDays)
{
	tm t{};
	ASSERT_TRUE(gorm_parse_date("2024-02-30", t)); // normalised as calendar time
	EXPECT_EQ(t.tm_mon, 2);
	EXPECT_EQ(t.tm_mday, 1);
	ASSERT_TRUE(gorm_parse_date("2020", t));
	EXPECT_EQ(t.tm_mon, 0);
	EXPECT_EQ(t.tm_mday, 1);
	EXPECT_FALSE(gorm_parse_date("1969-12-31", t));
	EXPECT_FALSE(gorm_parse_date("2039", t));
	EXPECT_FALSE(gorm_parse_date("2020-13", t));
	EXPECT_FALSE(gorm_parse_date("2020-01-01T24", t));
	int s;
	ASSERT_TRUE(gorm_parse_time("23:59:59", s));
	EXPECT_EQ(s, 86399);
	EXPECT_FALSE(gorm_parse_time("24:00", s));
	EXPECT_FALSE(gorm_parse_time("12", s));
	uint32_t d;
	ASSERT_TRUE(gorm_parse_weekdays("! mon Sun 3", d));
	EXPECT_EQ(d, (1u << 1) | (1u << 7) | (1u << 3) | 1u);
	EXPECT_FALSE(gorm_parse_weekdays("8", d));
	ASSERT_TRUE(gorm_parse_monthdays("1 31", d));
	EXPECT_EQ(d, (1u << 1) | (1u << 31));
	EXPECT_FALSE(gorm_parse_monthdays("32", d));
}

TEST(Values, ProtocolsPortsMarksDscp)
{
	std::vector<gorm_proto> p;
	ASSERT_TRUE(gorm_parse_proto("!tcpudp", p));
	ASSERT_EQ(p.size(), 2u);
	EXPECT_TRUE(p[0].invert && p[1].invert);
	EXPECT_EQ(p[1].number, 17u);
	ASSERT_TRUE(gorm_parse_proto("icmpv6", p));
	EXPECT_EQ(p.back().number, 58u);
	ASSERT_TRUE(gorm_parse_proto("all", p));
	EXPECT_TRUE(p.back().any);
	EXPECT_FALSE(gorm_parse_proto("nosuchproto", p));
	gorm_port port;
	ASSERT_TRUE(gorm_parse_port("1000:2000", port));
	EXPECT_EQ(port.max, 2000);
	EXPECT_FALSE(gorm_parse_port("2000-1000", port));
	EXPECT_FALSE(gorm_parse_port("65536", port));
	gorm_mark m;
	ASSERT_TRUE(gorm_parse_mark("0x10/0xff", m));
	EXPECT_EQ(m.mark, 0x10u);
	EXPECT_EQ(m.mask, 0xffu);
	ASSERT_TRUE(gorm_parse_mark("010", m)); // octal
	EXPECT_EQ(m.mark, 8u);
	EXPECT_EQ(m.mask, 0xffffffffu);
	gorm_dscp d;
	ASSERT_TRUE(gorm_parse_dscp("AF41", d));
	EXPECT_EQ(d.dscp, 34u);
	ASSERT_TRUE(gorm_parse_dscp("EF", d));
	EXPECT_EQ(d.dscp, 46u);
	EXPECT_FALSE(gorm_parse_dscp("af41", d));
	EXPECT_FALSE(gorm_parse_dscp("64", d));
}

TEST(Values, DevicesSetMatchesAndDatatypes)
{
	gorm_device dev;
	ASSERT_TRUE(gorm_parse_device("!eth0@wan", dev));
	EXPECT_TRUE(dev.invert);
	EXPECT_EQ(dev.name, "eth0");
	EXPECT_EQ(dev.network, "wan");
	ASSERT_TRUE(gorm_parse_device("*", dev));
	EXPECT_TRUE(dev.any);
	EXPECT_FALSE(gorm_parse_device("@wan", dev));
	gorm_setmatch s;
	ASSERT_TRUE(gorm_parse_setmatch("myset dest,x src", s));
	EXPECT_EQ(s.name, "myset");
	EXPECT_EQ(s.dir[0], 2);
	EXPECT_EQ(s.dir[1], 0);
	EXPECT_EQ(s.dir[2], 1);
	gorm_ipset_type t;
	ASSERT_TRUE(gorm_parse_datatype("dest_po", t));
	EXPECT_EQ(t.type, 2);
	EXPECT_EQ(t.dir, 2);
	int fam;
	ASSERT_TRUE(gorm_parse_family("ipv4", fam));
	EXPECT_EQ(fam, GORM_FAMILY_V4);
	ASSERT_TRUE(gorm_parse_family("inet6", fam));
	EXPECT_EQ(fam, GORM_FAMILY_V6);
	EXPECT_FALSE(gorm_parse_family("ipx", fam));
}

} // namespace
