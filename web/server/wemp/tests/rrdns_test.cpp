// Reverse lookups against dnsmasq in a network namespace of the test's own.
#include "dns_ptr.h"
#include "fixture.h"

#include <csignal>
#include <sched.h>
#include <sys/wait.h>

TEST(dns_ptr, query_names)
{
	struct {
		const char *addr, *name;
	} cases[] = {
	        {"192.0.2.10", "10.2.0.192.in-addr.arpa"},
	        {"2001:db8::1",
	         "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"},
	};
	for (const auto &c : cases) {
		std::string n;
		ASSERT_TRUE(dns_ptr_name(c.addr, n));
		EXPECT_EQ(n, c.name);
	}
	std::string n;
	EXPECT_FALSE(dns_ptr_name("192.0.2", n));
	EXPECT_FALSE(dns_ptr_name("host.example", n));
}

TEST(dns_ptr, replies_that_are_refused)
{
	std::vector<uint8_t> q = dns_ptr_query(7, "10.2.0.192.in-addr.arpa");
	std::vector<uint8_t> ok = q;
	ok[2] = 0x81;
	ok[3] = 0x80;
	ok[7] = 1; // one answer: the question's name by pointer, PTR, "h.example"
	ok.insert(ok.end(), {0xc0, 12,  0, 12,  0,   1,   0,   0,   0,   60,  0, 11,
	                     1,    'h', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0});
	dns_ptr_reply r;
	ASSERT_TRUE(dns_ptr_parse(ok.data(), ok.size(), r));
	EXPECT_EQ(r.id, 7);
	EXPECT_EQ(r.host, "h.example");

	auto broken = [&](auto change) {
		std::vector<uint8_t> m = ok;
		change(m);
		dns_ptr_reply x;
		return !dns_ptr_parse(m.data(), m.size(), x);
	};
	EXPECT_TRUE(broken([](auto &m) { m[2] = 0x01; }));            // a query
	EXPECT_TRUE(broken([](auto &m) { m[3] = 0x83; }));            // NXDOMAIN
	EXPECT_TRUE(broken([](auto &m) { m.resize(m.size() - 3); })); // cut short
	EXPECT_TRUE(broken([](auto &m) { m[m.size() - 22] = (uint8_t)(m.size() - 23); })); // a loop
	EXPECT_TRUE(broken([](auto &m) { m[7] = 0; })); // no answer
}

class rrdns_fixture : public wemp_fixture
{
protected:
	pid_t dnsmasq = -1;
	void SetUp() override
	{
		// A network of our own where 127.0.0.1:53 is free for dnsmasq.
		if (unshare(CLONE_NEWNET) < 0 || system("ip link set lo up") != 0)
			GTEST_SKIP() << "no network namespace here";
		wemp_fixture::SetUp();
		dnsmasq = fork();
		ASSERT_GE(dnsmasq, 0);
		if (dnsmasq == 0) {
			execlp("dnsmasq", "dnsmasq", "--keep-in-foreground",
			       "--conf-file=/dev/null", "--listen-address=127.0.0.1",
			       "--bind-interfaces", "--no-resolv", "--no-hosts", "--user=root",
			       "--pid-file=",
			       "--host-record=printer.example,192.0.2.10,2001:db8::10",
			       "--host-record=nas.example,192.0.2.11", (char *)nullptr);
			_exit(127);
		}
		write("resolv.conf", "# the test's own\nnameserver 127.0.0.1\n");
	}
	void TearDown() override
	{
		if (dnsmasq > 0) {
			kill(dnsmasq, SIGTERM);
			waitpid(dnsmasq, nullptr, 0);
		}
		if (!dir.empty())
			wemp_fixture::TearDown();
	}
};

TEST_F(rrdns_fixture, lookup_answers_what_resolved)
{
	start();
	// dnsmasq needs a moment before it answers.
	ASSERT_TRUE(spin_until([&] {
		auto r = call("network.rrdns", "lookup",
		              R"({"addrs":["192.0.2.10"],"timeout":200})");
		return r.str("192.0.2.10") == "printer.example";
	}));
	auto r = call("network.rrdns", "lookup",
	              R"({"addrs":["192.0.2.10","192.0.2.11","2001:db8::10","192.0.2.99","bogus"],)"
	              R"("timeout":500,"limit":1000})");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.json, R"({"192.0.2.10":"printer.example","192.0.2.11":"nas.example",)"
	                  R"("2001:db8::10":"printer.example"})");
	auto limited = call("network.rrdns", "lookup",
	                    R"({"addrs":["192.0.2.10","192.0.2.11"],"timeout":500,"limit":1})");
	EXPECT_EQ(limited.json, R"({"192.0.2.10":"printer.example"})");
	EXPECT_EQ(call("network.rrdns", "lookup", R"({"addrs":[]})").json, "{}");
}
