// The rule builder and the teardown against the kernel's tables, in a
// network namespace of the test's own.
#include "chains.h"
#include "values.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

namespace
{

class Teardown : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		available = unshare(CLONE_NEWNET) == 0;
	}
	void SetUp() override
	{
		if (!available)
			GTEST_SKIP() << "no private network namespace (needs root)";
		gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
		if (!h)
			GTEST_SKIP() << "the kernel offers no IPv4 filter table";
		// Every rule of gorm carries a comment match: a kernel without
		// it cannot take any of them.
		gorm_ipt_rule *r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_target(r, "ACCEPT");
		gorm_ipt_rule_append(r, false, "INPUT");
		bool comments = gorm_ipt_commit(h);
		gorm_ipt_close(h);
		if (!comments)
			GTEST_SKIP() << "the kernel takes no comment match";
		h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
		ASSERT_TRUE(h);
		gorm_purge(h);
		ASSERT_TRUE(gorm_ipt_commit(h));
		gorm_ipt_close(h);
	}
	static inline bool available = false;
};

gorm_state *model()
{
	auto *s = new gorm_state;
	s->defaults.policy_input = s->defaults.policy_output = GORM_ACCEPT;
	s->defaults.policy_forward = GORM_REJECT;
	auto *z = new gorm_zone;
	z->name = "lan";
	gorm_device d;
	d.set = true;
	d.name = "eth0";
	z->devices.push_back(d);
	z->policy_input = z->policy_output = z->policy_forward = GORM_ACCEPT;
	z->flags[0] = z->flags[1] = gorm_bit(GORM_SRC_ACCEPT) | gorm_bit(GORM_ACCEPT);
	s->zones.push_back(z);
	return s;
}

std::string save(const char *cmd)
{
	std::string out;
	FILE *p = popen(cmd, "r");
	if (!p)
		return out;
	char line[512];
	while (fgets(line, sizeof(line), p))
		out += line;
	pclose(p);
	return out;
}

TEST_F(Teardown, ReplaceKeepsOneCopyAndCommentsCarryTheMarker)
{
	gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
	ASSERT_TRUE(h);
	gorm_ipt_create(h, false, "t");
	for (int i = 0; i < 2; i++) {
		gorm_ipt_rule *r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_comment(r, "Allow-Ping");
		gorm_ipt_rule_target(r, "ACCEPT");
		EXPECT_TRUE(gorm_ipt_rule_append(r, true, "t"));
	}
	// a comment of the longest text still fits with the marker
	gorm_ipt_rule *r = gorm_ipt_rule_new(h);
	gorm_ipt_rule_comment(r, std::string(300, 'x').c_str());
	gorm_ipt_rule_target(r, "DROP");
	EXPECT_TRUE(gorm_ipt_rule_append(r, false, "t"));
	r = gorm_ipt_rule_new(h);
	gorm_ipt_rule_target(r, "no_such_chain_or_target");
	EXPECT_FALSE(gorm_ipt_rule_append(r, false, "t"));
	// an IPv6 address on an IPv4 table is refused, never dropped from the rule
	gorm_address v6;
	ASSERT_TRUE(gorm_parse_address("2001:db8::1", v6));
	r = gorm_ipt_rule_create(h, nullptr, nullptr, nullptr, &v6, nullptr);
	gorm_ipt_rule_target(r, "ACCEPT");
	EXPECT_FALSE(gorm_ipt_rule_append(r, false, "t"));
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	FILE *p = popen("iptables-legacy-save -t filter", "r");
	ASSERT_TRUE(p);
	char line[512];
	int copies = 0;
	while (fgets(line, sizeof(line), p))
		if (std::string(line) ==
		    "-A t -m comment --comment \"!gorm: Allow-Ping\" -j ACCEPT\n")
			copies++;
	pclose(p);
	EXPECT_EQ(copies, 1);
	std::string all = save("iptables-legacy-save -t filter");
	EXPECT_NE(all.find("--comment \"!gorm: " + std::string(248, 'x') + "\" -j DROP"),
	          std::string::npos);
}

TEST_F(Teardown, PurgeRemovesEveryChainAndRuleAlsoForeignOnes)
{
	ASSERT_EQ(system("iptables-legacy -N foreign && iptables-legacy -A foreign -j RETURN && "
	                 "iptables-legacy -A INPUT -j foreign && iptables-legacy -P INPUT DROP"),
	          0);
	gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
	ASSERT_TRUE(h);
	gorm_purge(h);
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	std::string v4 = save("iptables-legacy-save -t filter");
	EXPECT_EQ(v4.find("foreign"), std::string::npos) << v4;
	EXPECT_EQ(v4.find("-A "), std::string::npos) << v4;
	EXPECT_NE(v4.find(":INPUT ACCEPT"), std::string::npos) << v4;
}

TEST_F(Teardown, MatchWordsReachTheExtensions)
{
	gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
	ASSERT_TRUE(h);
	gorm_mac mac;
	ASSERT_TRUE(gorm_parse_mac("!00:1A:2b:3c:4d:5e", mac));
	gorm_mark mark;
	ASSERT_TRUE(gorm_parse_mark("0x10/0xff", mark));
	gorm_limit limit;
	ASSERT_TRUE(gorm_parse_limit("3/min", limit));
	limit.burst = 7;
	gorm_time t;
	ASSERT_TRUE(gorm_parse_date("2024-01-02T03:04:05", t.datestart));
	t.has_datestart = true;
	ASSERT_TRUE(gorm_parse_time("08:30", t.timestart));
	ASSERT_TRUE(gorm_parse_weekdays("sun mon", t.weekdays));
	ASSERT_TRUE(gorm_parse_monthdays("! 2 1", t.monthdays));
	gorm_proto tcp;
	tcp.number = 6;
	gorm_port ports;
	ASSERT_TRUE(gorm_parse_port("1000-2000", ports));
	gorm_address range;
	ASSERT_TRUE(gorm_parse_address("192.0.2.1-192.0.2.9", range));
	gorm_ipt_rule *r = gorm_ipt_rule_create(h, &tcp, nullptr, nullptr, &range, nullptr);
	gorm_ipt_rule_mac(r, mac);
	gorm_ipt_rule_mark(r, mark);
	gorm_ipt_rule_limit(r, limit);
	gorm_ipt_rule_time(r, t);
	gorm_ipt_rule_ports(r, nullptr, &ports);
	gorm_ipt_rule_target(r, "ACCEPT");
	ASSERT_TRUE(gorm_ipt_rule_append(r, false, "INPUT"));
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	std::string v4 = save("iptables-legacy-save -t filter");
	// as the kernel keeps it: inverted month days are the other days
	const char *want = "-A INPUT -p tcp -m iprange --src-range 192.0.2.1-192.0.2.9 -m mac ! "
	                   "--mac-source 00:1a:2b:3c:4d:5e -m mark --mark 0x10/0xff -m limit "
	                   "--limit 3/min --limit-burst 7 -m time --timestart 08:30:00 --timestop "
	                   "23:59:59 --monthdays 3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,"
	                   "22,23,24,25,26,27,28,29,30,31 --weekdays Mon,Sun --datestart "
	                   "2024-01-02T03:04:05 --datestop 2038-01-19T03:14:07 --kerneltz -m tcp "
	                   "--dport 1000:2000 -m comment --comment \"!gorm\" -j ACCEPT";
	EXPECT_NE(v4.find(want), std::string::npos) << v4;

	h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_NAT);
	if (!h)
		GTEST_SKIP() << "the kernel offers no IPv4 nat table";
	gorm_address to;
	ASSERT_TRUE(gorm_parse_address("192.0.2.80", to));
	gorm_port port;
	ASSERT_TRUE(gorm_parse_port("80-90", port));
	r = gorm_ipt_rule_create(h, &tcp, nullptr, nullptr, nullptr, nullptr);
	gorm_ipt_rule_nat_target(r, true, &to, &port);
	ASSERT_TRUE(gorm_ipt_rule_append(r, false, "PREROUTING"));
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	std::string nat = save("iptables-legacy-save -t nat");
	EXPECT_NE(nat.find("-A PREROUTING -p tcp -m comment --comment \"!gorm\" -j DNAT "
	                   "--to-destination 192.0.2.80:80-90"),
	          std::string::npos)
	        << nat;
}

TEST_F(Teardown, Icmpv6AndPortsOnlyForProtocolsWithMatches)
{
	gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V6, GORM_TABLE_FILTER);
	if (!h)
		GTEST_SKIP() << "the kernel offers no IPv6 filter table";
	gorm_proto icmp;
	icmp.number = 1; // becomes ICMPv6 on an IPv6 table
	gorm_ipt_rule *r = gorm_ipt_rule_create(h, &icmp, nullptr, nullptr, nullptr, nullptr);
	gorm_ipt_rule_target(r, "ACCEPT");
	EXPECT_TRUE(gorm_ipt_rule_append(r, false, "INPUT"));
	gorm_proto gre;
	gre.number = 47;
	gorm_port port;
	ASSERT_TRUE(gorm_parse_port("1723", port));
	r = gorm_ipt_rule_create(h, &gre, nullptr, nullptr, nullptr, nullptr);
	size_t words = r->args.size();
	gorm_ipt_rule_ports(r, &port, &port);
	EXPECT_EQ(r->args.size(), words); // no --sport/--dport for GRE
	gorm_ipt_rule_target(r, "ACCEPT");
	EXPECT_TRUE(gorm_ipt_rule_append(r, false, "INPUT"));
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	std::string v6 = save("ip6tables-legacy-save -t filter");
	EXPECT_NE(v6.find("-A INPUT -p ipv6-icmp -m comment --comment \"!gorm\" -j ACCEPT"),
	          std::string::npos)
	        << v6;
	EXPECT_NE(v6.find("-A INPUT -p gre -m comment --comment \"!gorm\" -j ACCEPT"),
	          std::string::npos)
	        << v6;
	h = gorm_ipt_open(GORM_FAMILY_V6, GORM_TABLE_FILTER);
	gorm_ipt_remove_own_rules(h, "INPUT");
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	EXPECT_EQ(save("ip6tables-legacy-save -t filter").find("gorm"), std::string::npos);
}

TEST_F(Teardown, ReloadKeepsUsedCustomChainsStopRemovesAll)
{
	gorm_state *s = model();
	gorm_ipt *h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
	ASSERT_TRUE(h);
	gorm_populate(h, s, false);
	// a user rule in a custom chain
	gorm_ipt_rule *r = gorm_ipt_rule_new(h);
	gorm_ipt_rule_target(r, "DROP");
	ASSERT_TRUE(gorm_ipt_rule_append(r, false, "input_rule"));
	ASSERT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);

	h = gorm_ipt_open(GORM_FAMILY_V4, GORM_TABLE_FILTER);
	gorm_clear_rules(h, s, true);
	gorm_clear_zones(h, s, true);
	EXPECT_TRUE(gorm_ipt_chain_exists(h, "input_rule"));
	EXPECT_FALSE(gorm_ipt_is_removable(h, "input_rule")); // its rule survived
	EXPECT_FALSE(gorm_ipt_chain_exists(h, "zone_lan_input"));
	EXPECT_FALSE(gorm_ipt_chain_exists(h, "reject"));
	// the table bit is cleared; populating again adds the jump back
	EXPECT_FALSE(s->defaults.flags[0] & gorm_bit(GORM_FILTER));
	gorm_populate(h, s, true);
	gorm_clear_rules(h, s, false);
	gorm_clear_zones(h, s, false);
	for (const std::string &c : gorm_ipt_chains(h))
		EXPECT_TRUE(c == "INPUT" || c == "OUTPUT" || c == "FORWARD") << c;
	EXPECT_TRUE(gorm_ipt_commit(h));
	gorm_ipt_close(h);
	delete s;
}

} // namespace
