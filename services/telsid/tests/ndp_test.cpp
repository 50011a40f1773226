// The neighbour discovery proxy against the kernel: a router namespace (this
// process) with relay links ra0 and rb0 to two host namespaces. Packets are
// injected on the hosts' ends; the kernel's routes, proxy entries and
// proxy_ndp switches are what is checked.
#include "ndp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string ns_a, ns_b;
bool ready;
std::string skip_reason = "not set up";
interface *ifa, *ifb;
int host_a_tx = -1, host_a_rx = -1;
int route_mon = -1;
uint8_t mac_ra0[6], mac_ha0[6];
char ll_a[INET6_ADDRSTRLEN]; // host a's link-local address
in6_addr lla;

int sh(const std::string &cmd)
{
	return system(cmd.c_str());
}

std::string out(const std::string &cmd)
{
	std::string r;
	FILE *f = popen(cmd.c_str(), "r");
	if (!f)
		return r;
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		r.append(buf, n);
	pclose(f);
	return r;
}

bool read_mac(const std::string &netns, const char *dev, uint8_t mac[6])
{
	std::string s = out("ip netns exec " + netns + " cat /sys/class/net/" + dev + "/address");
	return sscanf(s.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &mac[0], &mac[1], &mac[2],
	              &mac[3], &mac[4], &mac[5]) == 6;
}

// A packet socket on a device of another namespace.
int packet_socket_in(const std::string &netns, const char *dev, int type)
{
	int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
	int other = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
	int fd = -1;
	if (self >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
		fd = socket(AF_PACKET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_IPV6));
		sockaddr_ll ll = {};
		ll.sll_family = AF_PACKET;
		ll.sll_protocol = htons(ETH_P_IPV6);
		ll.sll_ifindex = static_cast<int>(if_nametoindex(dev));
		if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&ll), sizeof(ll)) < 0) {
			close(fd);
			fd = -1;
		}
		setns(self, CLONE_NEWNET);
	}
	if (self >= 0)
		close(self);
	if (other >= 0)
		close(other);
	return fd;
}

interface *add_iface(const char *name, const char *dev)
{
	auto *iface = static_cast<interface *>(calloc(1, sizeof(interface)));
	config_reset_interface(iface);
	iface->name = name;
	iface->avl.key = name;
	iface->ifname = strdup(dev);
	iface->ifindex = static_cast<int>(if_nametoindex(dev));
	iface->router_event.sloop_rec.fd = -1;
	iface->dhcpv6_event.sloop_rec.fd = -1;
	iface->ndp_event.sloop_rec.fd = -1;
	iface->ndp_ping_fd = -1;
	iface->inuse = true;
	iface->ndp = MODE_RELAY;
	avl_insert(&interfaces, &iface->avl);
	return iface;
}

struct route_event {
	bool add;
	in6_addr dst;
	int oif;
	uint32_t metric;
};
std::vector<route_event> routes;

void drain_routes()
{
	alignas(8) static uint8_t buf[16384];
	ssize_t n;
	while ((n = recv(route_mon, buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
		int len = static_cast<int>(n);
		for (auto *nh = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(nh, len);
		     nh = NLMSG_NEXT(nh, len)) {
			if (nh->nlmsg_type != RTM_NEWROUTE && nh->nlmsg_type != RTM_DELROUTE)
				continue;
			auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(nh));
			if (rtm->rtm_family != AF_INET6 || rtm->rtm_dst_len != 128)
				continue;
			route_event e = {nh->nlmsg_type == RTM_NEWROUTE, {}, 0, 0};
			int alen = static_cast<int>(RTM_PAYLOAD(nh));
			for (auto *rta = RTM_RTA(rtm); RTA_OK(rta, alen);
			     rta = RTA_NEXT(rta, alen)) {
				if (rta->rta_type == RTA_DST)
					memcpy(&e.dst, RTA_DATA(rta), 16);
				else if (rta->rta_type == RTA_OIF)
					memcpy(&e.oif, RTA_DATA(rta), 4);
				else if (rta->rta_type == RTA_PRIORITY)
					memcpy(&e.metric, RTA_DATA(rta), 4);
			}
			routes.push_back(e);
		}
	}
}

// Runs the loop until cond holds; false when it never does.
bool pump_until(const std::function<bool()> &cond)
{
	for (int i = 0; i < 250; i++) {
		sloop_run_timeout(20);
		drain_routes();
		if (cond())
			return true;
	}
	return false;
}

in6_addr a6(const char *s)
{
	in6_addr a;
	inet_pton(AF_INET6, s, &a);
	return a;
}

uint16_t checksum(const in6_addr &src, const in6_addr &dst, const uint8_t *p, size_t len)
{
	uint32_t sum = 0;
	auto add = [&sum](const uint8_t *b, size_t n) {
		for (size_t i = 0; i + 1 < n; i += 2)
			sum += static_cast<uint32_t>(b[i] << 8 | b[i + 1]);
		if (n & 1)
			sum += static_cast<uint32_t>(b[n - 1] << 8);
	};
	add(src.s6_addr, 16);
	add(dst.s6_addr, 16);
	sum += static_cast<uint32_t>(len) + IPPROTO_ICMPV6;
	add(p, len);
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return htons(static_cast<uint16_t>(~sum));
}

struct ns_packet {
	const char *src, *dst, *target;
	uint8_t type = ND_NEIGHBOR_SOLICIT;
	bool hop_by_hop = false;
	const uint8_t *eth_src = mac_ha0;
};

// An Ethernet frame with a solicitation (or another ICMPv6 type) sent from
// host a towards ra0.
void inject(const ns_packet &p)
{
	in6_addr src = a6(p.src), dst = a6(p.dst), target = a6(p.target);
	uint8_t icmp[24] = {p.type};
	memcpy(icmp + 8, &target, 16);
	uint16_t ck = checksum(src, dst, icmp, sizeof(icmp));
	memcpy(icmp + 2, &ck, 2);
	std::vector<uint8_t> f(14);
	if (IN6_IS_ADDR_MULTICAST(&dst)) {
		f[0] = f[1] = 0x33;
		memcpy(&f[2], dst.s6_addr + 12, 4);
	} else {
		memcpy(&f[0], mac_ra0, 6);
	}
	memcpy(&f[6], p.eth_src, 6);
	f[12] = 0x86;
	f[13] = 0xdd;
	ip6_hdr ip6 = {};
	ip6.ip6_flow = htonl(6u << 28);
	ip6.ip6_plen = htons(sizeof(icmp) + (p.hop_by_hop ? 8 : 0));
	ip6.ip6_nxt = p.hop_by_hop ? 0 : IPPROTO_ICMPV6;
	ip6.ip6_hlim = 255;
	ip6.ip6_src = src;
	ip6.ip6_dst = dst;
	auto *h = reinterpret_cast<uint8_t *>(&ip6);
	f.insert(f.end(), h, h + sizeof(ip6));
	if (p.hop_by_hop) {
		const uint8_t hbh[8] = {IPPROTO_ICMPV6, 0, 1, 4, 0, 0, 0, 0};
		f.insert(f.end(), hbh, hbh + 8);
	}
	f.insert(f.end(), icmp, icmp + sizeof(icmp));
	ASSERT_EQ(send(host_a_tx, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
}

bool pinged(const char *target, int oif)
{
	in6_addr t = a6(target);
	bool added = false;
	for (auto &e : routes) {
		if (memcmp(&e.dst, &t, 16) || e.oif != oif || e.metric != NDP_PING_METRIC)
			continue;
		if (e.add)
			added = true;
		else if (added)
			return true; // the temporary route came and went
	}
	return false;
}

bool has(const std::string &cmd, const std::string &what)
{
	return out(cmd).find(what) != std::string::npos;
}

// A packet that reached host a (not one it sent).
ssize_t arrived(uint8_t *buf, size_t len)
{
	for (;;) {
		sockaddr_ll ll = {};
		socklen_t sl = sizeof(ll);
		ssize_t n =
		        recvfrom(host_a_rx, buf, len, 0, reinterpret_cast<sockaddr *>(&ll), &sl);
		if (n <= 0 || ll.sll_pkttype != PACKET_OUTGOING)
			return n;
	}
}

bool settled()
{
	return has("ip -6 addr show dev rb0 scope link", "fe80") &&
	       has("ip -n " + ns_a + " -6 addr show dev ha0 scope link", "fe80") &&
	       !has("ip -6 addr show tentative", "tentative") &&
	       !has("ip -n " + ns_a + " -6 addr show tentative", "tentative");
}

class Ndp : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		if (unshare(CLONE_NEWNET)) {
			skip_reason = std::string("no network namespace: ") + strerror(errno);
			return;
		}
		ns_a = "telsidndp" + std::to_string(getpid()) + "a";
		ns_b = "telsidndp" + std::to_string(getpid()) + "b";
		if (sh("ip link set lo up && ip netns add " + ns_a + " && ip netns add " + ns_b +
		       " && ip link add ra0 type veth peer name ha0 netns " + ns_a +
		       " && ip link add rb0 type veth peer name hb0 netns " + ns_b +
		       " && ip link set ra0 up && ip link set rb0 up"
		       " && ip -n " +
		       ns_a + " link set ha0 up && ip -n " + ns_b + " link set hb0 up && ip -n " +
		       ns_b + " -6 addr add 2001:db8:5::b/64 dev hb0 nodad")) {
			skip_reason = "cannot set up veth pairs across namespaces";
			return;
		}
		if (access("/proc/sys/net/ipv6/conf/ra0/proxy_ndp", F_OK)) {
			skip_reason = "the kernel has no proxy_ndp setting";
			return;
		}
		host_a_tx = packet_socket_in(ns_a, "ha0", SOCK_RAW);
		host_a_rx = packet_socket_in(ns_a, "ha0", SOCK_DGRAM);
		if (host_a_tx < 0 || host_a_rx < 0) {
			skip_reason = "the kernel has no packet sockets";
			return;
		}
		route_mon = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
		sockaddr_nl nl = {};
		nl.nl_family = AF_NETLINK;
		nl.nl_groups = RTMGRP_IPV6_ROUTE;
		bind(route_mon, reinterpret_cast<sockaddr *>(&nl), sizeof(nl));
		read_mac(ns_a, "ha0", mac_ha0);
		// Link-local addresses past DAD before anything is sent.
		for (int i = 0; i < 100 && !settled(); i++)
			usleep(50000);
		std::string l = out("ip -n " + ns_a + " -6 -o addr show dev ha0 scope link");
		size_t at = l.find("fe80");
		if (at == std::string::npos) {
			skip_reason = "host a has no link-local address";
			return;
		}
		l = l.substr(at, l.find('/', at) - at);
		snprintf(ll_a, sizeof(ll_a), "%s", l.c_str());
		inet_pton(AF_INET6, ll_a, &lla);

		openlog("telsid", LOG_PERROR, LOG_DAEMON);
		sloop_init();
		config_init();
		telsid_ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		telsid_set_loglevel(LOG_DEBUG);
		ASSERT_EQ(netlink_init(), 0);
		ASSERT_EQ(ndp_init(), 0);
		ifa = add_iface("lan", "ra0");
		ifb = add_iface("wan", "rb0");
		ASSERT_EQ(telsid_get_mac(ifa, mac_ra0), 0);
		ASSERT_EQ(ndp_setup_interface(ifa, true), 0);
		ASSERT_EQ(ndp_setup_interface(ifb, true), 0);
		ready = true;
	}

	static void TearDownTestSuite()
	{
		if (!ns_a.empty())
			sh("ip netns del " + ns_a + " 2>/dev/null; ip netns del " + ns_b +
			   " 2>/dev/null");
	}

	void SetUp() override
	{
		if (!ready)
			GTEST_SKIP() << skip_reason;
		ifa->external = ifb->external = false;
		ifa->learn_routes = ifb->learn_routes = 1;
		routes.clear();
	}
};

TEST_F(Ndp, SetupSwitchesProxyNdpAndOpensBothSockets)
{
	EXPECT_EQ(telsid_get_interface_config("ra0", "proxy_ndp"), 1);
	EXPECT_EQ(telsid_get_interface_config("rb0", "proxy_ndp"), 1);
	EXPECT_GE(ifa->ndp_event.sloop_rec.fd, 0);
	EXPECT_GE(ifa->ndp_ping_fd, 0);
	// A device that is not there: no sockets, and a failure.
	interface *gone = add_iface("gone", "ra0");
	free(gone->ifname);
	gone->ifname = strdup("nosuchdev0");
	EXPECT_EQ(ndp_setup_interface(gone, true), -1);
	EXPECT_EQ(gone->ndp_ping_fd, -1);
	avl_delete(&interfaces, &gone->avl);
	free(gone->ifname);
	free(gone);
}

// Each solicitation is followed by a duplicate address probe for a target
// of its own, which every relay link pings: once that ping is seen, the
// case before it was handled too.
TEST_F(Ndp, SolicitationsPingOnTheOtherLinkOrNot)
{
	struct {
		const char *what;
		ns_packet p;
		bool a_external, b_external;
		bool ping;
	} cases[] = {
	        {"multicast", {ll_a, "ff02::1:ff00:10", "2001:db8:5::10"}, false, false, true},
	        {"unicast from a global source",
	         {"2001:db8:5::a", "2001:db8:5::11", "2001:db8:5::11"},
	         false,
	         false,
	         true},
	        {"link-local target", {ll_a, "ff02::1:ff00:1", "fe80::1"}, false, false, false},
	        {"loopback target", {ll_a, "ff02::1:ff00:1", "::1"}, false, false, false},
	        {"multicast target", {ll_a, "ff02::1:ff00:1", "ff02::1"}, false, false, false},
	        {"behind a hop-by-hop header",
	         {ll_a, "ff02::1:ff00:12", "2001:db8:5::12", ND_NEIGHBOR_SOLICIT, true},
	         false,
	         false,
	         false},
	        {"an advertisement",
	         {ll_a, "ff02::1", "2001:db8:5::13", ND_NEIGHBOR_ADVERT},
	         false,
	         false,
	         false},
	        {"the router's own",
	         {ll_a, "ff02::1:ff00:14", "2001:db8:5::14", ND_NEIGHBOR_SOLICIT, false, mac_ra0},
	         false,
	         false,
	         false},
	        {"ordinary on an external link",
	         {ll_a, "ff02::1:ff00:15", "2001:db8:5::15"},
	         true,
	         false,
	         false},
	        {"probe on an external link",
	         {"::", "ff02::1:ff00:16", "2001:db8:5::16"},
	         true,
	         false,
	         true},
	        {"ordinary towards an external link",
	         {ll_a, "ff02::1:ff00:17", "2001:db8:5::17"},
	         false,
	         true,
	         false},
	        {"probe towards an external link",
	         {"::", "ff02::1:ff00:18", "2001:db8:5::18"},
	         false,
	         true,
	         true},
	};
	int n = 0;
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		ifa->external = c.a_external;
		ifb->external = c.b_external;
		std::string sentinel = "2001:db8:5:1::" + std::to_string(++n);
		inject(c.p);
		inject({"::", "ff02::1:ff00:1", sentinel.c_str()});
		ASSERT_TRUE(pump_until([&] { return pinged(sentinel.c_str(), ifb->ifindex); }));
		EXPECT_EQ(pinged(c.p.target, ifb->ifindex), c.ping);
		// Never pinged back on the link it came from.
		EXPECT_FALSE(pinged(c.p.target, ifa->ifindex));
	}
}

TEST_F(Ndp, AHostFoundByThePingIsMirroredAndRouted)
{
	// 2001:db8:5::b lives on the far side of rb0; an unknown one does not.
	inject({"2001:db8:5::a", "ff02::1:ff00:b", "2001:db8:5::b"});
	inject({"2001:db8:5::a", "ff02::1:ff00:99", "2001:db8:5::99"});
	EXPECT_TRUE(
	        pump_until([] { return has("ip -6 neigh show proxy dev ra0", "2001:db8:5::b "); }));
	EXPECT_TRUE(has("ip -6 route show 2001:db8:5::b/128", "dev rb0 proto static metric 1024"));
	EXPECT_TRUE(pump_until([] {
		return has("ip -6 neigh show dev rb0 2001:db8:5::99", "FAILED") ||
		       !has("ip -6 neigh show dev rb0 2001:db8:5::99", "2001");
	}));
	EXPECT_FALSE(has("ip -6 neigh show proxy dev ra0", "2001:db8:5::99"));
	EXPECT_FALSE(has("ip -6 route show 2001:db8:5::99/128", "metric 1024"));
}

TEST_F(Ndp, UnicastSolicitationForAProxiedTargetIsAnswered)
{
	ASSERT_EQ(sh("ip -6 neigh add proxy 2001:db8:5::30 dev ra0"), 0);
	uint8_t buf[256];
	while (arrived(buf, sizeof(buf)) > 0) {
	}
	// Multicast: left to the kernel; unicast from a link-local source: ours.
	inject({ll_a, "ff02::1:ff00:30", "2001:db8:5::30"});
	inject({ll_a, "2001:db8:5::30", "2001:db8:5::30"});
	int answers = 0;
	bool done = pump_until([&] {
		ssize_t n;
		in6_addr t = a6("2001:db8:5::30");
		while ((n = arrived(buf, sizeof(buf))) > 0) {
			if (n != 72 || buf[6] != IPPROTO_ICMPV6 || buf[40] != ND_NEIGHBOR_ADVERT ||
			    memcmp(buf + 48, &t, 16))
				continue;
			EXPECT_EQ(memcmp(buf + 24, &lla, 16), 0); // to the sender
			EXPECT_EQ(buf[7], 255);
			EXPECT_EQ(buf[44], 0x40); // solicited, not override
			EXPECT_EQ(buf[64], ND_OPT_TARGET_LINKADDR);
			EXPECT_EQ(buf[65], 1);
			EXPECT_EQ(memcmp(buf + 66, mac_ra0, 6), 0);
			answers++;
		}
		return pinged("2001:db8:5::30", ifb->ifindex) && answers > 0;
	});
	EXPECT_TRUE(done);
	// Both solicitations pinged; a later one would have been answered too.
	inject({"::", "ff02::1:ff00:31", "2001:db8:5:1::31"});
	ASSERT_TRUE(pump_until([] { return pinged("2001:db8:5:1::31", ifb->ifindex); }));
	in6_addr t = a6("2001:db8:5::30");
	ssize_t n;
	while ((n = arrived(buf, sizeof(buf))) > 0)
		if (n == 72 && buf[40] == ND_NEIGHBOR_ADVERT && !memcmp(buf + 48, &t, 16))
			answers++;
	EXPECT_EQ(answers, 1);
	sh("ip -6 neigh del proxy 2001:db8:5::30 dev ra0");
}

TEST_F(Ndp, NeighboursAndAddressesFollowTheKernel)
{
	const char *add20 = "ip -6 neigh replace 2001:db8:5::20 lladdr 02:00:00:00:00:20 dev rb0 ";
	ASSERT_EQ(sh(std::string(add20) + "nud reachable"), 0);
	EXPECT_TRUE(pump_until(
	        [] { return has("ip -6 neigh show proxy dev ra0", "2001:db8:5::20 "); }));
	EXPECT_TRUE(has("ip -6 route show 2001:db8:5::20/128", "dev rb0 proto static metric 1024"));
	EXPECT_FALSE(has("ip -6 neigh show proxy dev rb0", "2001:db8:5::20 "));

	// Gone from the kernel: the entry and the route follow.
	ASSERT_EQ(sh("ip -6 neigh del 2001:db8:5::20 dev rb0"), 0);
	EXPECT_TRUE(pump_until(
	        [] { return !has("ip -6 neigh show proxy dev ra0", "2001:db8:5::20 "); }));
	EXPECT_TRUE(pump_until([] { return !has("ip -6 route show 2001:db8:5::20/128", "rb0"); }));

	// Without route learning only the proxy entry.
	ifb->learn_routes = 0;
	ASSERT_EQ(sh(std::string(add20) + "nud stale"), 0);
	EXPECT_TRUE(pump_until(
	        [] { return has("ip -6 neigh show proxy dev ra0", "2001:db8:5::20 "); }));
	EXPECT_FALSE(has("ip -6 route show 2001:db8:5::20/128", "rb0"));
	sh("ip -6 neigh del 2001:db8:5::20 dev rb0");
	EXPECT_TRUE(pump_until(
	        [] { return !has("ip -6 neigh show proxy dev ra0", "2001:db8:5::20 "); }));

	// The router's own address reaches the other link.
	ASSERT_EQ(sh("ip -6 addr add 2001:db8:5::1/64 dev rb0 nodad"), 0);
	EXPECT_TRUE(
	        pump_until([] { return has("ip -6 neigh show proxy dev ra0", "2001:db8:5::1 "); }));
	ASSERT_EQ(sh("ip -6 addr del 2001:db8:5::1/64 dev rb0"), 0);
	EXPECT_TRUE(pump_until(
	        [] { return !has("ip -6 neigh show proxy dev ra0", "2001:db8:5::1 "); }));
}

// Runs last: it leaves relay mode.
TEST_F(Ndp, LeavingRelayWritesZeroAndRemovesItsEntries)
{
	ASSERT_EQ(sh("ip -6 neigh replace 2001:db8:5::40 lladdr 02:00:00:00:00:40 dev ra0 nud "
	             "reachable"),
	          0);
	ASSERT_TRUE(pump_until(
	        [] { return has("ip -6 neigh show proxy dev rb0", "2001:db8:5::40 "); }));
	// A reload with the same mode keeps the entries and the switch.
	ASSERT_EQ(ndp_setup_interface(ifa, true), 0);
	EXPECT_EQ(telsid_get_interface_config("ra0", "proxy_ndp"), 1);

	ifa->ndp = MODE_DISABLED;
	ASSERT_EQ(ndp_setup_interface(ifa, false), 0);
	EXPECT_EQ(telsid_get_interface_config("ra0", "proxy_ndp"), 0);
	EXPECT_EQ(ifa->ndp_ping_fd, -1);
	EXPECT_EQ(ifa->ndp_event.sloop_rec.fd, -1);
	EXPECT_TRUE(pump_until(
	        [] { return !has("ip -6 neigh show proxy dev rb0", "2001:db8:5::40 "); }));
	// rb0 still proxies; its neighbours are no longer mirrored onto ra0.
	EXPECT_EQ(telsid_get_interface_config("rb0", "proxy_ndp"), 1);
	ASSERT_EQ(sh("ip -6 neigh replace 2001:db8:5::41 lladdr 02:00:00:00:00:41 dev rb0 nud "
	             "reachable"),
	          0);
	EXPECT_TRUE(pump_until([] { return has("ip -6 route show 2001:db8:5::41/128", "rb0"); }));
	EXPECT_FALSE(has("ip -6 neigh show proxy dev ra0", "2001:db8:5::41 "));
}

} // namespace
