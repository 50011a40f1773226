// What a pass of the daemon reads (counters, the conntrack table, the load)
// and writes, on fixture files in place of /sys and /proc.
#include "daemon.h"
#include "ring.h"
#include "sample.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace bwc;

namespace
{

struct fixture_dir : ::testing::Test {
	std::string top;
	void SetUp() override
	{
		char tmpl[] = "/tmp/bwc-sample.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		top = tmpl;
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + top + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::string put(const std::string &rel, const std::string &text)
	{
		std::string path = top + "/" + rel;
		std::string cmd = "mkdir -p \"$(dirname '" + path + "')\"";
		EXPECT_EQ(system(cmd.c_str()), 0);
		std::ofstream(path) << text;
		return path;
	}
	void counters(const char *ifname, const char *rxb, const char *rxp, const char *txb,
	              const char *txp)
	{
		std::string d = std::string("net/") + ifname + "/statistics/";
		put(d + "rx_bytes", rxb);
		put(d + "rx_packets", rxp);
		put(d + "tx_bytes", txb);
		put(d + "tx_packets", txp);
	}
	std::string rows(ring_kind kind, const char *name)
	{
		ring_dirs dirs(top + "/ring");
		std::string out;
		if (ring_rows(dirs, kind, name, out) < 0)
			return "error: " + std::string(strerror(errno));
		return out;
	}
};

} // namespace

TEST_F(fixture_dir, conntrack_counts_by_protocol_without_time_wait_and_loopback)
{
	std::string long_line = "ipv4     2 udp      17 29 src=192.0.2.1 dst=192.0.2.2 " +
	                        std::string(1200, 'x') + " tcp TIME_WAIT\n";
	std::string table =
	        "ipv4     2 tcp      6 431999 ESTABLISHED src=192.0.2.10 dst=198.51.100.1 "
	        "sport=40000 dport=443 src=198.51.100.1 dst=192.0.2.10 sport=443 dport=40000 "
	        "[ASSURED] mark=0 zone=0 use=2\n"
	        "ipv4     2 tcp      6 100 TIME_WAIT src=192.0.2.10 dst=198.51.100.1 sport=1 "
	        "dport=2 src=198.51.100.1 dst=192.0.2.10 sport=2 dport=1 mark=0 use=1\n"
	        "ipv4     2 tcp      6 431999 ESTABLISHED src=127.0.0.1 dst=127.0.0.1 sport=5 "
	        "dport=6 src=127.0.0.1 dst=127.0.0.1 sport=6 dport=5 mark=0 use=1\n"
	        "ipv6     10 udp      17 20 src=::1 dst=::1 sport=7 dport=8 src=::1 dst=::1 "
	        "sport=8 dport=7 mark=0 use=1\n"
	        "ipv6     10 udp      17 20 src=2001:db8::1 dst=2001:db8::2 sport=547 dport=546 "
	        "src=2001:db8::2 dst=2001:db8::1 sport=546 dport=547 mark=0 use=1\n"
	        // loopback on one side of each direction counts as loopback
	        "ipv4     2 icmp     1 29 src=192.0.2.10 dst=127.0.0.1 type=8 code=0 id=1 "
	        "src=127.0.0.1 dst=192.0.2.10 type=0 code=0 id=1 mark=0 use=1\n"
	        "ipv4     2 icmp     1 29 src=192.0.2.10 dst=192.0.2.1 type=8 code=0 id=1 "
	        "src=192.0.2.1 dst=192.0.2.10 type=0 code=0 id=1 mark=0 use=1\n"
	        "ipv4     2 unknown  47 599 src=192.0.2.10 dst=198.51.100.1 mark=0 use=1\n" +
	        long_line +
	        // the table without family columns names the protocol first
	        "tcp      6 431999 ESTABLISHED src=192.0.2.3 dst=192.0.2.4 sport=1 dport=2\n"
	        "\n";
	conn_record c{};
	ASSERT_TRUE(count_connections(put("conntrack", table).c_str(), c));
	EXPECT_EQ(c.tcp, 2u);   // ESTABLISHED, old format
	EXPECT_EQ(c.udp, 2u);   // 2001:db8 pair; the long line counted once
	EXPECT_EQ(c.other, 2u); // icmp, gre
	EXPECT_FALSE(count_connections((top + "/missing").c_str(), c));
}

TEST_F(fixture_dir, conntrack_table_is_left_unread_only_when_the_kernel_counts_none)
{
	// The table stands for one the kernel would list; what the count file
	// says decides whether it is walked at all.
	std::string table =
	        put("conntrack", "ipv4     2 tcp      6 431999 ESTABLISHED src=192.0.2.1 "
	                         "dst=192.0.2.2 sport=1 dport=2\n"
	                         "ipv4     2 udp      17 29 src=192.0.2.1 dst=192.0.2.2\n");
	struct cse {
		const char *count; // nullptr: no count file
		bool walked;
	};
	const cse cases[] = {
	        {"0\n", false}, {"0", false},  {"2\n", true},   {"1\n", true}, // a stale count
	        {"", true},     {"00x", true}, {nullptr, true},
	};
	for (const cse &c : cases) {
		std::string count = c.count ? put("count", c.count) : top + "/no-count";
		conn_record r{1, 7, 7, 7};
		ASSERT_TRUE(count_connections(table.c_str(), r, count.c_str())) << c.count;
		EXPECT_EQ(r.tcp + r.udp + r.other, c.walked ? 2u : 0u) << c.count;
		EXPECT_EQ(r.time, 1u);
	}
	// a table that cannot be opened gives no record, whatever the count
	conn_record r{};
	EXPECT_FALSE(count_connections((top + "/missing").c_str(), r, put("count", "0\n").c_str()));
}

// The daemon's counter keeps the table and the count open and reads both
// again from their start each time, as the kernel's files change.
TEST_F(fixture_dir, kept_table_and_count_are_read_again_from_their_start)
{
	const char *tcp = "ipv4     2 tcp      6 431999 ESTABLISHED src=192.0.2.1 "
	                  "dst=192.0.2.2 sport=1 dport=2\n";
	const char *udp = "ipv4     2 udp      17 29 src=192.0.2.1 dst=192.0.2.2\n";
	std::string table = top + "/conntrack";
	std::string count = top + "/count";
	connection_counter counter;
	counter.reset(table, count);
	conn_record r{};
	EXPECT_FALSE(counter.count(r)); // no table yet: no record, tried again next time

	struct cse {
		std::string count, table;
		uint32_t udp, tcp;
	};
	const cse steps[] = {
	        {"0\n", std::string(tcp) + udp, 0, 0}, // left unread
	        {"2\n", std::string(tcp) + udp, 1, 1},
	        {"3\n", std::string(tcp) + udp + udp, 2, 1},
	        {"1\n", udp, 1, 0}, // a shorter table: nothing left over from before
	        {"0\n", udp, 0, 0},
	        {"1\n", tcp, 0, 1},
	};
	for (const cse &c : steps) {
		put("count", c.count);
		put("conntrack", c.table);
		r = conn_record{5, 9, 9, 9};
		ASSERT_TRUE(counter.count(r)) << c.count;
		EXPECT_EQ(r.udp, c.udp) << c.count << c.table;
		EXPECT_EQ(r.tcp, c.tcp) << c.count << c.table;
		EXPECT_EQ(r.other, 0u);
	}
	// the count file gone: the table is walked
	ASSERT_EQ(unlink(count.c_str()), 0);
	connection_counter fresh;
	fresh.reset(table, count);
	ASSERT_TRUE(fresh.count(r));
	EXPECT_EQ(r.tcp, 1u);
}

TEST_F(fixture_dir, load_is_times_one_hundred_truncated_into_sixteen_bits)
{
	load_record l{};
	ASSERT_TRUE(sample_load(put("loadavg", "1.50 0.29 700.00 2/345 6789\n").c_str(), l));
	EXPECT_EQ(l.load1, 150);
	EXPECT_EQ(l.load5, 28); // 0.29 in single precision is a little below
	EXPECT_EQ(l.load15, 65535);
	EXPECT_FALSE(sample_load((top + "/missing").c_str(), l));
	EXPECT_FALSE(sample_load(put("empty", "").c_str(), l));
}

TEST_F(fixture_dir, counters_are_decimal_sixty_four_bit_read_afresh_and_zero_when_unreadable)
{
	counters("eth0", "18446744073709551615\n", "12\n", "junk", "7");
	counter_reader reader(top + "/net");
	if_record r{};
	reader.sample("eth0", 1, r);
	EXPECT_EQ(r.rx_bytes, 18446744073709551615ull);
	EXPECT_EQ(r.rx_packets, 12u);
	EXPECT_EQ(r.tx_bytes, 0u);
	EXPECT_EQ(r.tx_packets, 7u);
	reader.sample("eth9", 2, r);
	EXPECT_EQ(r.rx_bytes + r.rx_packets + r.tx_bytes + r.tx_packets, 0u);

	// the files kept open show what they hold now
	counters("eth0", "1", "2", "3", "4");
	reader.sample("eth0", 1, r);
	EXPECT_EQ(r.rx_bytes * 1000 + r.rx_packets * 100 + r.tx_bytes * 10 + r.tx_packets, 1234u);

	// another interface under the same name (a new directory entry), and a
	// name whose files went away in between
	ASSERT_EQ(system(("rm -rf '" + top + "/net/eth0'").c_str()), 0);
	counters("eth0", "5", "6", "7", "8");
	reader.sample("eth0", 3, r);
	EXPECT_EQ(r.rx_bytes, 5u);
	EXPECT_EQ(r.tx_packets, 8u);
	ASSERT_EQ(system(("rm -rf '" + top + "/net/eth0'").c_str()), 0);
	counters("eth0", "9", "9", "9", "9");
	reader.sample("eth0", 3, r);
	EXPECT_EQ(r.rx_bytes, 5u); // still the old, deleted file: readable
	reader.sweep();
	reader.sweep(); // eth0 not sampled since: its files are closed
	reader.sample("eth0", 3, r);
	EXPECT_EQ(r.rx_bytes, 9u);
}

TEST_F(fixture_dir, a_pass_writes_every_interface_but_lo_the_connections_and_the_load)
{
	counters("eth0", "1000", "10", "2000", "20");
	counters("br-lan", "3000", "30", "4000", "40");
	counters("lo", "5", "5", "5", "5");
	daemon_config cfg;
	cfg.ring_base = top + "/ring";
	cfg.net_dir = top + "/net";
	cfg.loadavg = put("loadavg", "0.50 1.00 2.00 1/1 1\n");
	cfg.conntrack = put("conntrack", "ipv4     2 udp      17 29 src=192.0.2.1 dst=192.0.2.2\n");
	cfg.library = top + "/no-library.so*";
	sampler s(cfg);
	s.start();
	s.pass(100);
	counters("eth0", "1500", "15", "2500", "25");
	put("loadavg", "0.75 1.00 2.00 1/1 1\n");
	// a new interface, listed from the next pass on
	counters("wan", "7", "8", "9", "10");
	// the same second: nothing changes
	s.pass(100);
	s.pass(101);
	s.finish();

	EXPECT_EQ(rows(ring_kind::iface, "eth0"),
	          "[ 100, 1000, 10, 2000, 20 ],\n[ 101, 1500, 15, 2500, 25 ]\n");
	EXPECT_EQ(rows(ring_kind::iface, "br-lan"),
	          "[ 100, 3000, 30, 4000, 40 ],\n[ 101, 3000, 30, 4000, 40 ]\n");
	EXPECT_EQ(rows(ring_kind::iface, "wan"), "[ 100, 7, 8, 9, 10 ],\n[ 101, 7, 8, 9, 10 ]\n");
	EXPECT_EQ(rows(ring_kind::iface, "lo").substr(0, 7), "error: ");
	EXPECT_EQ(rows(ring_kind::conn, nullptr), "[ 100, 1, 0, 0 ],\n[ 101, 1, 0, 0 ]\n");
	EXPECT_EQ(rows(ring_kind::load, nullptr),
	          "[ 100, 50, 100, 200 ],\n[ 101, 75, 100, 200 ]\n");
	// no wireless library: no radio files
	struct stat st;
	EXPECT_NE(stat((top + "/ring/radio/eth0").c_str(), &st), 0);

	// without a table or load file those records are left out
	cfg.conntrack = top + "/missing";
	cfg.loadavg = top + "/missing";
	sampler t(cfg);
	t.start();
	t.pass(102);
	EXPECT_EQ(rows(ring_kind::conn, nullptr), "[ 100, 1, 0, 0 ],\n[ 101, 1, 0, 0 ]\n");
	EXPECT_NE(rows(ring_kind::iface, "eth0").find("[ 102, 1500"), std::string::npos);
}
