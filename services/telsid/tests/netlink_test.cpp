// Address list changes: which differences count as a change; kernel events
// of links and lost events.
#include "telsid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <map>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

// Against the kernel, in a network namespace of the test's own: a link
// re-created under its name, and an event burst the socket cannot hold.
namespace
{

struct seen_event {
	unsigned long event;
	interface *iface;
	in6_addr addr;
};
std::vector<seen_event> seen;

void record(unsigned long event, netevent_handler_info *info)
{
	seen_event e = {event, info->iface, {}};
	if (event == NETEV_ADDR6_ADD || event == NETEV_ADDR6_DEL)
		e.addr = info->addr.in6;
	seen.push_back(e);
}
netevent_handler recorder = {{}, record};
interface *rec;
std::string skip_reason;

bool pump_until(const std::function<bool()> &cond)
{
	for (int i = 0; i < 250; i++) {
		sloop_run_timeout(20);
		if (cond())
			return true;
	}
	return false;
}

size_t count_adds(const char *addr)
{
	in6_addr a;
	inet_pton(AF_INET6, addr, &a);
	size_t n = 0;
	for (auto &e : seen)
		n += e.event == NETEV_ADDR6_ADD && e.iface == rec && !memcmp(&e.addr, &a, 16);
	return n;
}

// The receive buffers of this process's netlink sockets, by descriptor.
std::map<int, int> netlink_buffers()
{
	std::map<int, int> r;
	for (int fd = 3; fd < 1024; fd++) {
		int domain = 0, size = 0;
		socklen_t l = sizeof(domain);
		if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &l) || domain != AF_NETLINK)
			continue;
		l = sizeof(size);
		if (!getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &l))
			r[fd] = size;
	}
	return r;
}

class KernelEvents : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		if (unshare(CLONE_NEWNET)) {
			skip_reason = std::string("no network namespace: ") + strerror(errno);
			return;
		}
		if (system("ip link set lo up && ip link add br9 type bridge && ip link set br9 up "
		           "&& "
		           "ip link add tb0 type veth peer name tb1 && ip link set tb0 up")) {
			skip_reason = "cannot create a bridge and a veth pair";
			return;
		}
		sloop_init();
		config_init();
		ASSERT_EQ(netlink_init(), 0);
		netlink_add_netevent_handler(&recorder);
		rec = static_cast<interface *>(calloc(1, sizeof(interface)));
		rec->name = "lan";
		rec->avl.key = "lan";
		rec->ifname = strdup("br9");
		rec->ifindex = static_cast<int>(if_nametoindex("br9"));
		avl_insert(&interfaces, &rec->avl);
	}
	void SetUp() override
	{
		if (!rec)
			GTEST_SKIP() << skip_reason;
		seen.clear();
	}
};

TEST_F(KernelEvents, ALinkReCreatedUnderItsNameMovesTheRecord)
{
	int old = rec->ifindex;
	ASSERT_EQ(system("ip link del br9 && ip link add br9 type bridge && ip link set br9 up"),
	          0);
	int now = static_cast<int>(if_nametoindex("br9"));
	ASSERT_NE(now, old);
	ASSERT_TRUE(pump_until([] {
		for (auto &e : seen)
			if (e.event == NETEV_IFINDEX_CHANGE && e.iface == rec)
				return true;
		return false;
	}));
	EXPECT_EQ(rec->ifindex, now);
	// Only once: later link messages carry the index the record has.
	size_t n = 0;
	for (int i = 0; i < 10; i++) // the link's remaining messages
		sloop_run_timeout(20);
	for (auto &e : seen)
		n += e.event == NETEV_IFINDEX_CHANGE;
	EXPECT_EQ(n, 1u);
	// Events for the new index reach the record.
	ASSERT_EQ(system("ip -6 addr add 2001:db8:9::1/64 dev br9 nodad"), 0);
	EXPECT_TRUE(pump_until([] { return count_adds("2001:db8:9::1") == 1; }));
	EXPECT_TRUE(pump_until([] { return rec->addr6_len == 1; }));
}

TEST_F(KernelEvents, ABurstTooLargeForTheSocketDoublesItAndReReadsTheAddresses)
{
	ASSERT_EQ(system("ip -6 addr add 2001:db8:9::5/64 dev br9 nodad"), 0);
	ASSERT_TRUE(pump_until([] { return count_adds("2001:db8:9::5") == 1; }));
	seen.clear();
	// A socket of the test's own, as small and as unread, shows whether this
	// kernel reports lost events at all.
	int probe = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
	ASSERT_GE(probe, 0);
	int size = 133120;
	setsockopt(probe, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
	sockaddr_nl nl = {};
	nl.nl_family = AF_NETLINK;
	nl.nl_groups = RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
	ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&nl), sizeof(nl)), 0);
	auto before = netlink_buffers();
	// Thousands of events while the loop does not read: far more than fits.
	std::string path = "/tmp/telsid-burst-" + std::to_string(getpid());
	FILE *f = fopen(path.c_str(), "w");
	ASSERT_TRUE(f);
	for (int i = 1; i <= 3000; i++)
		fprintf(f, "addr add 2001:db8:a::%x/128 dev tb0 nodad\n", i);
	fclose(f);
	ASSERT_EQ(system(("ip -6 -batch " + path).c_str()), 0);
	unlink(path.c_str());
	bool lost = false;
	char buf[8192];
	ssize_t n;
	while ((n = recv(probe, buf, sizeof(buf), 0)) > 0 || (n < 0 && errno == ENOBUFS))
		lost |= n < 0;
	close(probe);
	if (!lost)
		GTEST_SKIP() << "the kernel reports no lost events";
	// The re-read reports the record's unchanged address again.
	EXPECT_TRUE(pump_until([] { return count_adds("2001:db8:9::5") >= 1; }));
	auto after = netlink_buffers();
	int grown = 0;
	for (auto &[fd, size] : after)
		grown += before.count(fd) && size > before[fd];
	EXPECT_EQ(grown, 1) << "the event socket's buffer, and only it, grows";
	// Events still flow afterwards.
	ASSERT_EQ(system("ip -6 addr add 2001:db8:9::2/64 dev br9 nodad"), 0);
	EXPECT_TRUE(pump_until([] { return count_adds("2001:db8:9::2") == 1; }));
}

} // namespace
