// The DHCPv6 server, relay and bindings on interface records without
// sockets: replies are captured where they would be sent.
#include "dhcp_object.h"
#include "dhcpv6_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsarn/blobval_json.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using bytes = std::vector<uint8_t>;

namespace
{
struct sent_msg {
	bytes data;
	sockaddr_in6 to;
	const interface *iface;
};
std::vector<sent_msg> sent;

ssize_t capture(int, sockaddr_in6 *dest, iovec *iov, size_t n, const interface *iface)
{
	sent_msg m;
	for (size_t i = 0; i < n; i++) {
		auto *p = static_cast<uint8_t *>(iov[i].iov_base);
		m.data.insert(m.data.end(), p, p + iov[i].iov_len);
	}
	m.to = *dest;
	m.iface = iface;
	sent.push_back(m);
	return static_cast<ssize_t>(m.data.size());
}

std::vector<std::string> routes;
int record_route(const in6_addr *dst, int len, int, const in6_addr *gw, uint32_t metric, bool add)
{
	char a[INET6_ADDRSTRLEN], g[INET6_ADDRSTRLEN] = "-";
	inet_ntop(AF_INET6, dst, a, sizeof(a));
	if (gw)
		inet_ntop(AF_INET6, gw, g, sizeof(g));
	routes.push_back(std::string(add ? "add " : "del ") + a + "/" + std::to_string(len) +
	                 " via " + g + " metric " + std::to_string(metric));
	return 0;
}

in6_addr ip(const char *s)
{
	in6_addr a;
	EXPECT_EQ(inet_pton(AF_INET6, s, &a), 1) << s;
	return a;
}

std::string text(const void *a)
{
	char b[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, a, b, sizeof(b));
	return b;
}

bytes opt(uint16_t code, const bytes &d)
{
	bytes o = {uint8_t(code >> 8), uint8_t(code), uint8_t(d.size() >> 8), uint8_t(d.size())};
	o.insert(o.end(), d.begin(), d.end());
	return o;
}

bytes cat(std::initializer_list<bytes> parts)
{
	bytes r;
	for (auto &p : parts)
		r.insert(r.end(), p.begin(), p.end());
	return r;
}

bytes be32(uint32_t v)
{
	return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

bytes addr_bytes(const char *s)
{
	in6_addr a = ip(s);
	return bytes(a.s6_addr, a.s6_addr + 16);
}

bytes ia(uint16_t code, uint32_t iaid, const bytes &sub = {})
{
	return opt(code, cat({be32(iaid), be32(0), be32(0), sub}));
}

bytes iaaddr(const char *a)
{
	return opt(DHCPV6_OPT_IA_ADDR, cat({addr_bytes(a), be32(0), be32(0)}));
}

bytes iaprefix(uint8_t len, const char *a)
{
	return opt(DHCPV6_OPT_IA_PREFIX, cat({be32(0), be32(0), {len}, addr_bytes(a)}));
}

bytes duid(uint8_t n, size_t len = 10)
{
	bytes d = {0, 3, 0, 1, 0x02, 0, 0, 0, 0, n};
	d.resize(len, n);
	return d;
}

bytes msg(uint8_t type, const bytes &opts)
{
	return cat({{type, 0x12, 0x34, 0x56}, opts});
}

// A stream socket listening at path (for a prefix manager), or -1.
int listen_unix(const std::string &path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un sun = {};
	sun.sun_family = AF_UNIX;
	snprintf(sun.sun_path, sizeof(sun.sun_path), "%s", path.c_str());
	if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) != 0 ||
	                listen(fd, 4) != 0)) {
		close(fd);
		fd = -1;
	}
	return fd;
}

using optlist = std::vector<std::pair<uint16_t, bytes>>;
optlist parse(const uint8_t *p, size_t len)
{
	optlist r;
	dhcpv6_opt_iter it;
	dhcpv6_opt_begin(&it, p, p + len);
	uint16_t c, l;
	const uint8_t *d;
	while (dhcpv6_opt_next(&it, &c, &l, &d))
		r.emplace_back(c, bytes(d, d + l));
	return r;
}
const bytes *find(const optlist &o, uint16_t code)
{
	for (auto &e : o)
		if (e.first == code)
			return &e.second;
	return nullptr;
}

struct ia_result {
	uint16_t status = 0xffff; // no status option
	uint32_t t1 = 0, t2 = 0;
	std::vector<std::string> addrs; // "addr/len pref valid"
};

ia_result read_ia(const bytes &d)
{
	ia_result r;
	r.t1 = dhcpv6_get32(&d[4]);
	r.t2 = dhcpv6_get32(&d[8]);
	for (auto &[c, v] : parse(d.data() + 12, d.size() - 12)) {
		if (c == DHCPV6_OPT_STATUS)
			r.status = dhcpv6_get16(v.data());
		else if (c == DHCPV6_OPT_IA_ADDR)
			r.addrs.push_back(text(v.data()) + "/128 " +
			                  std::to_string(dhcpv6_get32(&v[16])) + " " +
			                  std::to_string(dhcpv6_get32(&v[20])));
		else if (c == DHCPV6_OPT_IA_PREFIX)
			r.addrs.push_back(text(&v[9]) + "/" + std::to_string(v[8]) + " " +
			                  std::to_string(dhcpv6_get32(&v[0])) + " " +
			                  std::to_string(dhcpv6_get32(&v[4])));
	}
	return r;
}

class Dhcpv6 : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		dhcpv6_fixture_init(capture, record_route);
	}
	std::vector<interface *> made;

	interface *make(const char *name, std::vector<std::pair<const char *, int>> addrs,
	                telsid_mode mode = MODE_SERVER, uint32_t pref = 3600, uint32_t valid = 7200)
	{
		interface *i =
		        dhcpv6_fixture_interface(name, 1 + static_cast<int>(made.size()), mode);
		uint32_t now = static_cast<uint32_t>(telsid_time());
		i->addr6 = static_cast<telsid_ipaddr *>(
		        calloc(addrs.size() + 1, sizeof(telsid_ipaddr)));
		for (auto &[a, l] : addrs) {
			telsid_ipaddr &e = i->addr6[i->addr6_len++];
			e.addr.in6 = ip(a);
			e.prefix = static_cast<uint8_t>(l);
			e.preferred = pref == TELSID_INFINITE ? pref : now + pref;
			e.valid = valid == TELSID_INFINITE ? valid : now + valid;
		}
		avl_insert(&interfaces, &i->avl);
		EXPECT_EQ(dhcpv6_ia_setup_interface(i, true), 0);
		made.push_back(i);
		return i;
	}
	void SetUp() override
	{
		sent.clear();
		routes.clear();
	}
	void TearDown() override
	{
		for (auto *i : made) {
			i->dhcpv6 = MODE_DISABLED;
			dhcpv6_ia_setup_interface(i, false);
			avl_delete(&interfaces, &i->avl);
			free(i->addr6);
			free(i->ifname);
			free(i->search);
			free(i->filter_class);
			free(i);
		}
		made.clear();
		leases.version++;
		verlist_flush(&leases);
		if (config.dhcp_statefile) {
			// What a write keeps aside beside the lease file's directory.
			std::string f = config.dhcp_statefile;
			size_t s = f.rfind('/');
			size_t p = s == std::string::npos || s == 0 ? s : f.rfind('/', s - 1);
			if (p != std::string::npos)
				unlink((f.substr(0, p + 1) + "." + f.substr(p + 1, s - p - 1) +
				        "." + f.substr(s + 1) + ".spare")
				               .c_str());
		}
		free(config.dhcp_statefile);
		config.dhcp_statefile = nullptr;
		config.dhcp_cb = nullptr;
	}

	// Runs the IA part of a message; the IA options by code, top-level
	// status codes separately.
	ssize_t handle(interface *i, const bytes &m, optlist *out = nullptr)
	{
		uint8_t buf[DHCPV6_IA_BUF];
		sockaddr_in6 src = {};
		src.sin6_family = AF_INET6;
		src.sin6_addr = ip("fe80::99");
		src.sin6_port = htons(546);
		ssize_t r = dhcpv6_ia_handle_IAs(buf, sizeof(buf), i, &src, m.data(),
		                                 m.data() + m.size());
		if (out && r > 0)
			*out = parse(buf, static_cast<size_t>(r));
		return r;
	}
	ia_result one_ia(interface *i, const bytes &m)
	{
		optlist o;
		handle(i, m, &o);
		for (auto &[c, v] : o)
			if (c == DHCPV6_OPT_IA_NA || c == DHCPV6_OPT_IA_PD)
				return read_ia(v);
		return {};
	}
	// A whole datagram through the server or relay.
	void dgram(interface *i, bytes m, const char *dest = "ff02::1:2",
	           const char *from = "fe80::99")
	{
		sockaddr_in6 src = {};
		src.sin6_family = AF_INET6;
		src.sin6_addr = ip(from);
		src.sin6_port = htons(546);
		in6_addr d = ip(dest);
		dhcpv6_handle_dgram(&src, m.data(), m.size(), i, &d);
	}
};
} // namespace

// The delegation sequence of a /60: /62s at 4, 8 and 12, then a /63 at 2,
// a /64 at 1, and nothing for the sixth client; position 0 is never used.
TEST_F(Dhcpv6, PrefixDelegationOrder)
{
	interface *i = make("lan", {{"2001:db8:0:10::1", 60}});
	EXPECT_EQ(dhcpv6_ia_border(i)->assigned, 16u);
	const char *want[] = {"2001:db8:0:14::/62", "2001:db8:0:18::/62", "2001:db8:0:1c::/62",
	                      "2001:db8:0:12::/63", "2001:db8:0:11::/64"};
	for (uint8_t n = 0; n < 6; n++) {
		ia_result r = one_ia(i, msg(DHCPV6_MSG_SOLICIT,
		                            cat({opt(1, duid(n)), opt(DHCPV6_OPT_RAPID_COMMIT, {}),
		                                 ia(DHCPV6_OPT_IA_PD, 1)})));
		if (n < 5) {
			ASSERT_EQ(r.addrs.size(), 1u) << int(n);
			EXPECT_EQ(r.addrs[0].substr(0, r.addrs[0].find(' ')), want[n]);
		} else {
			EXPECT_EQ(r.status, DHCPV6_STATUS_NOPREFIXAVAIL);
			EXPECT_TRUE(r.addrs.empty());
		}
	}
	// Each delegation is routed to its client; a release takes the route away.
	ASSERT_EQ(routes.size(), 5u);
	EXPECT_EQ(routes[0], "add 2001:db8:0:14::/62 via fe80::99 metric 1024");
	routes.clear();
	handle(i, msg(DHCPV6_MSG_RELEASE, cat({opt(1, duid(0)), ia(DHCPV6_OPT_IA_PD, 1)})));
	EXPECT_EQ(routes,
	          std::vector<std::string>{"del 2001:db8:0:14::/62 via fe80::99 metric 1024"});
}

// The router's own address bits never reach a delegated prefix, and a
// hinted aligned prefix is given when free.
TEST_F(Dhcpv6, PrefixMaskedAndHinted)
{
	interface *i = make("lan", {{"2001:db8:0:13::1", 60}});
	ia_result r =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_PD, 1)})));
	ASSERT_EQ(r.addrs.size(), 1u);
	EXPECT_EQ(r.addrs[0].substr(0, r.addrs[0].find(' ')), "2001:db8:0:14::/62");
	r = one_ia(i, msg(DHCPV6_MSG_REQUEST,
	                  cat({opt(1, duid(2)),
	                       ia(DHCPV6_OPT_IA_PD, 1, iaprefix(62, "2001:db8:0:1c::"))})));
	ASSERT_EQ(r.addrs.size(), 1u);
	EXPECT_EQ(r.addrs[0].substr(0, r.addrs[0].find(' ')), "2001:db8:0:1c::/62");
}

// A /64 serves addresses (host ids are not bounded by the delegation
// space) but no prefixes.
TEST_F(Dhcpv6, SixtyFourServesAddressesOnly)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	EXPECT_EQ(dhcpv6_ia_border(i)->assigned, 0u);
	ia_result na =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})));
	EXPECT_EQ(na.status, 0xffff);
	ASSERT_EQ(na.addrs.size(), 1u);
	in6_addr got = ip(na.addrs[0].substr(0, na.addrs[0].find('/')).c_str());
	EXPECT_EQ(text(&got).rfind("2001:db8:1::", 0), 0u) << na.addrs[0];
	uint32_t hostid = ntohl(reinterpret_cast<const uint32_t *>(got.s6_addr)[3]);
	EXPECT_GE(hostid, 256u);
	EXPECT_LE(hostid, 4094u);
	ia_result pd =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(2)), ia(DHCPV6_OPT_IA_PD, 1)})));
	EXPECT_EQ(pd.status, DHCPV6_STATUS_NOPREFIXAVAIL);
}

// The one address entry an IA_NA gets without assign-all is chosen among
// the entries the walk keeps: a greater entry outside the prefix filter, or
// one no longer preferred, does not leave the client without an address.
TEST_F(Dhcpv6, BestEntryAmongUsableOnes)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}, {"fd00:5::1", 64}});
	i->dhcpv6_assignall = false;
	i->pio_filter_addr = ip("2001:db8::");
	i->pio_filter_length = 32;
	ia_result na =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})));
	ASSERT_EQ(na.addrs.size(), 1u);
	EXPECT_EQ(na.addrs[0].rfind("2001:db8:1::", 0), 0u) << na.addrs[0];

	interface *j = make("guest", {{"2001:db8:2::1", 64}, {"2001:db8:3::1", 64}});
	j->dhcpv6_assignall = false;
	j->addr6[1].preferred = static_cast<uint32_t>(telsid_time()); // deprecated now
	na = one_ia(j, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(2)), ia(DHCPV6_OPT_IA_NA, 1)})));
	ASSERT_EQ(na.addrs.size(), 1u);
	EXPECT_EQ(na.addrs[0].rfind("2001:db8:2::", 0), 0u) << na.addrs[0];
}

// Host ids come from the client id alone; a host record's id wins.
TEST_F(Dhcpv6, HostIdsStableAndStatic)
{
	std::map<int, std::string> first;
	for (int round = 0; round < 2; round++) {
		interface *i = make(round ? "lan2" : "lan", {{"2001:db8:1::1", 64}});
		for (uint8_t n = 1; n <= 2; n++) {
			ia_result r =
			        one_ia(i, msg(DHCPV6_MSG_REQUEST,
			                      cat({opt(1, duid(n)), ia(DHCPV6_OPT_IA_NA, 1)})));
			ASSERT_EQ(r.addrs.size(), 1u);
			if (!round)
				first[n] = r.addrs[0];
			else
				EXPECT_EQ(first[n], r.addrs[0]);
		}
		EXPECT_NE(first[1], first[2]);
		TearDown();
	}
	blob_buf b = {};
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "duid", "0003000102000000000505");
	blobval_add_string(&b, "hostid", "10");
	blobval_add_string(&b, "name", "printer");
	ASSERT_EQ(set_lease_from_blobval(b.head), 0);
	blob_buf_free(&b);
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	ia_result r = one_ia(
	        i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(5, 11)), ia(DHCPV6_OPT_IA_NA, 1)})));
	ASSERT_EQ(r.addrs.size(), 1u);
	EXPECT_EQ(r.addrs[0].substr(0, r.addrs[0].find(' ')), "2001:db8:1::10/128");
	auto *a = list_first_entry(&i->ia_assignments, dhcp_assignment, head);
	EXPECT_TRUE(a->flags & OAF_STATIC);
	EXPECT_STREQ(a->hostname, "printer");
	// A reload that no longer has the host frees what it gave.
	leases.version++;
	verlist_flush(&leases);
	EXPECT_EQ(list_first_entry(&i->ia_assignments, dhcp_assignment, head), dhcpv6_ia_border(i));
}

TEST_F(Dhcpv6, RenewalTimes)
{
	struct {
		uint32_t pref_limit, addr_life;
		uint32_t t1, t2;
	} cases[] = {
	        {3600, 7200, 1800, 2880},
	        {TELSID_INFINITE, TELSID_INFINITE, TELSID_INFINITE, TELSID_INFINITE},
	        {1, 7200, 1, 1},
	};
	for (auto &c : cases) {
		interface *i =
		        make("lan", {{"2001:db8:1::1", 64}}, MODE_SERVER, c.addr_life, c.addr_life);
		i->preferred_lifetime = c.pref_limit;
		i->dhcpv4_leasetime = c.addr_life;
		ia_result r = one_ia(i, msg(DHCPV6_MSG_REQUEST,
		                            cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})));
		EXPECT_EQ(r.t1, c.t1) << c.pref_limit;
		EXPECT_EQ(r.t2, c.t2) << c.pref_limit;
		TearDown();
	}
}

// RENEW echoes an address the router no longer has with lifetimes 0;
// CONFIRM outside the prefixes is NotOnLink, an unknown binding silent.
TEST_F(Dhcpv6, RenewEchoAndConfirm)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	ia_result r =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 7)})));
	ASSERT_EQ(r.addrs.size(), 1u);
	std::string mine = r.addrs[0].substr(0, r.addrs[0].find('/'));
	r = one_ia(i, msg(DHCPV6_MSG_RENEW,
	                  cat({opt(1, duid(1)),
	                       ia(DHCPV6_OPT_IA_NA, 7,
	                          cat({iaaddr(mine.c_str()), iaaddr("2001:db8:99::5")}))})));
	ASSERT_EQ(r.addrs.size(), 2u);
	EXPECT_EQ(r.addrs[0].substr(0, r.addrs[0].find('/')), mine);
	EXPECT_EQ(r.addrs[1], "2001:db8:99::5/128 0 0");

	optlist o;
	handle(i,
	       msg(DHCPV6_MSG_CONFIRM,
	           cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 7, iaaddr("2001:db8:99::5"))})),
	       &o);
	ASSERT_NE(find(o, DHCPV6_OPT_STATUS), nullptr);
	EXPECT_EQ(dhcpv6_get16(find(o, DHCPV6_OPT_STATUS)->data()), DHCPV6_STATUS_NOTONLINK);
	EXPECT_EQ(handle(i,
	                 msg(DHCPV6_MSG_CONFIRM, cat({opt(1, duid(9)), ia(DHCPV6_OPT_IA_NA, 7,
	                                                                  iaaddr(mine.c_str()))}))),
	          0);
	// The bound client's own confirmation: Success, no IA.
	handle(i,
	       msg(DHCPV6_MSG_CONFIRM,
	           cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 7, iaaddr(mine.c_str()))})),
	       &o);
	ASSERT_EQ(o.size(), 1u);
	EXPECT_EQ(dhcpv6_get16(find(o, DHCPV6_OPT_STATUS)->data()), DHCPV6_STATUS_OK);
	// RENEW of an unknown binding: NoBinding.
	r = one_ia(i, msg(DHCPV6_MSG_RENEW, cat({opt(1, duid(8)), ia(DHCPV6_OPT_IA_NA, 7)})));
	EXPECT_EQ(r.status, DHCPV6_STATUS_NOBINDING);
}

// A declined address stays reserved: the same client asking again gets
// another host id.
TEST_F(Dhcpv6, DeclineReserves)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	bytes req = msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)}));
	ia_result r = one_ia(i, req);
	ASSERT_EQ(r.addrs.size(), 1u);
	std::string mine = r.addrs[0].substr(0, r.addrs[0].find('/'));
	optlist o;
	handle(i,
	       msg(DHCPV6_MSG_DECLINE,
	           cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1, iaaddr(mine.c_str()))})),
	       &o);
	ASSERT_EQ(o.size(), 1u); // only the top-level Success
	ia_result again = one_ia(i, req);
	ASSERT_EQ(again.addrs.size(), 1u);
	EXPECT_NE(again.addrs[0].substr(0, again.addrs[0].find('/')), mine);
	// RELEASE ends the binding at the next expiry run.
	handle(i, msg(DHCPV6_MSG_RELEASE, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})));
	sleep(1);
	dhcpv6_ia_expire();
	int records = 0;
	dhcp_assignment *a;
	list_for_each_entry(a, &i->ia_assignments, head) records++;
	EXPECT_EQ(records, 2); // the reservation and the border
}

TEST_F(Dhcpv6, LeaseLineAndHostsLine)
{
	interface *i = make("lan", {{"2001:db8::1", 64}});
	free(i->ifname);
	i->ifname = strdup("br-lan");
	bytes clid = {0x00, 0x01, 0x00, 0x01, 0x12, 0x34, 0xab, 0xcd};
	auto *a = static_cast<dhcp_assignment *>(calloc(1, sizeof(dhcp_assignment) + clid.size()));
	INIT_LIST_HEAD(&a->lease_list);
	a->managed_sock.fd = -1;
	a->iface = i;
	a->clid_len = static_cast<uint16_t>(clid.size());
	memcpy(a->clid_data, clid.data(), clid.size());
	a->iaid[3] = 1;
	a->assigned = 0x123;
	a->length = 128;
	a->flags = OAF_DHCPV6_NA | OAF_BOUND;
	time_t now = telsid_time();
	a->valid_until = static_cast<uint32_t>(now + 100);
	list_add(&a->head, &i->ia_assignments);
	std::string hosts, line;
	dhcpv6_lease_format(&hosts, &line, i, a, now, 1700000000 - 100, nullptr);
	EXPECT_EQ(hosts, "");
	EXPECT_EQ(line, "# br-lan 000100011234abcd 1 - 1700000000 123 128 2001:db8::123/128\n");
	a->hostname = strdup("pc1");
	uint8_t lan[] = {3, 'l', 'a', 'n', 0};
	i->search = static_cast<uint8_t *>(malloc(sizeof(lan)));
	memcpy(i->search, lan, sizeof(lan));
	i->search_len = sizeof(lan);
	hosts.clear();
	line.clear();
	dhcpv6_lease_format(&hosts, &line, i, a, now, 1700000000 - 100, nullptr);
	EXPECT_EQ(hosts, "2001:db8::123\tpc1.lan\tpc1\n");
	EXPECT_EQ(line, "# br-lan 000100011234abcd 1 pc1 1700000000 123 128 2001:db8::123/128\n");
	a->flags |= OAF_BROKEN_HOSTNAME;
	a->valid_until = 0;
	hosts.clear();
	line.clear();
	dhcpv6_lease_format(&hosts, &line, i, a, now, 0, nullptr);
	EXPECT_EQ(hosts, "");
	EXPECT_EQ(line, "# br-lan 000100011234abcd 1 broken pc1 -1 123 128 2001:db8::123/128\n");
}

TEST_F(Dhcpv6, FqdnHostnames)
{
	struct {
		bytes data;
		const char *want; // nullptr: no host name
	} cases[] = {
	        {{0, 3, 'p', 'c', '1', 3, 'l', 'a', 'n', 0}, "pc1"},
	        {{0, 3, 'p', 'c', '1'}, "pc1"},
	        {{0, 3, 'p', '\n', '1', 0}, nullptr},
	        {{0, 3, 'p', '\t', '1', 0}, nullptr},
	        {{0, 3, 'p', ' ', '1', 0}, nullptr},
	        {{0, 0}, nullptr},
	        {{0, 9, 'p', 'c'}, nullptr}, // label past the end
	};
	for (auto &c : cases) {
		char out[256];
		bool ok = dhcpv6_fqdn_hostname(c.data.data(), c.data.size(), out, sizeof(out));
		EXPECT_EQ(ok, c.want != nullptr) << c.data.size();
		if (ok && c.want) {
			EXPECT_STREQ(out, c.want);
		}
	}
}

// The lease file: written whole however long a line gets, never through
// a link at the temporary name, and the trigger runs (and is reaped) only
// when host names or their addresses change.
TEST_F(Dhcpv6, LeaseFileAndTrigger)
{
	char dir[] = "/tmp/telsid-lease-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string file = std::string(dir) + "/hosts";
	std::string mark = std::string(dir) + "/ran";
	std::string trig = std::string(dir) + "/trigger";
	FILE *f = fopen(trig.c_str(), "w");
	fprintf(f, "#!/bin/sh\necho x >>%s\n", mark.c_str());
	fclose(f);
	chmod(trig.c_str(), 0755);
	config.dhcp_statefile = strdup(file.c_str());
	config.dhcp_cb = const_cast<char *>(trig.c_str());

	std::vector<std::pair<const char *, int>> addrs;
	static char names[10][32];
	for (int n = 0; n < 10; n++) {
		snprintf(names[n], sizeof(names[n]), "2001:db8:%x::1", n + 1);
		addrs.emplace_back(names[n], 64);
	}
	interface *i = make("lan", addrs);
	std::string host(63, 'h');
	bytes fqdn = {0, 63};
	fqdn.insert(fqdn.end(), host.begin(), host.end());
	fqdn.push_back(0);
	bytes req = msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1, 130)), opt(DHCPV6_OPT_FQDN, fqdn),
	                                         ia(DHCPV6_OPT_IA_NA, 1)}));
	auto runs = [&] {
		for (int k = 0; k < 50 && dhcpv6_trigger_pid; k++)
			sloop_run_timeout(100);
		EXPECT_EQ(dhcpv6_trigger_pid, 0);
		std::string s;
		if (FILE *m = fopen(mark.c_str(), "r")) {
			char b[64];
			while (fgets(b, sizeof(b), m))
				s += b;
			fclose(m);
		}
		return s.size() / 2;
	};
	ASSERT_GT(handle(i, req), 0);
	EXPECT_EQ(runs(), 1u);
	std::string content;
	{
		FILE *m = fopen(file.c_str(), "r");
		ASSERT_TRUE(m);
		char b[4096];
		size_t n = fread(b, 1, sizeof(b), m);
		fclose(m);
		content.assign(b, n);
	}
	size_t last = content.rfind("# lo ");
	ASSERT_NE(last, std::string::npos);
	std::string line = content.substr(last);
	EXPECT_GT(line.size(), 512u);
	EXPECT_EQ(line.back(), '\n');
	EXPECT_NE(line.find("2001:db8:a::"), std::string::npos);
	EXPECT_NE(line.find(host), std::string::npos);
	EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 11); // 10 hosts lines
	// The same again: no trigger.
	ASSERT_GT(handle(i, req), 0);
	EXPECT_EQ(runs(), 1u);
	// A new host name: the trigger again.
	bytes req2 = msg(DHCPV6_MSG_REQUEST,
	                 cat({opt(1, duid(2)), opt(DHCPV6_OPT_FQDN, {0, 2, 'p', 'c', 0}),
	                      ia(DHCPV6_OPT_IA_NA, 1)}));
	ASSERT_GT(handle(i, req2), 0);
	EXPECT_EQ(runs(), 2u);
	// The child is gone, not left a zombie.
	EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

	// A link at the temporary name is not followed.
	std::string victim = std::string(dir) + "/victim";
	close(open(victim.c_str(), O_CREAT | O_WRONLY, 0644));
	ASSERT_EQ(symlink(victim.c_str(), (file + ".tmp").c_str()), 0);
	handle(i, req);
	struct stat st;
	ASSERT_EQ(stat(victim.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 0);
	unlink(("/tmp/." + std::string(dir + 5) + ".hosts.spare").c_str());
	std::string cmd = std::string("rm -rf ") + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

// Every write replaces the whole file: a reader of an earlier file keeps
// what it opened, however many writes follow, and a shorter file leaves
// nothing of a longer one behind.
TEST_F(Dhcpv6, LeaseFileReplacedWhole)
{
	char dir[] = "/tmp/telsid-lease-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string file = std::string(dir) + "/hosts";
	std::string spare = "/tmp/." + std::string(dir + 5) + ".hosts.spare";
	config.dhcp_statefile = strdup(file.c_str());
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	auto request = [&](const std::string &name) {
		bytes fqdn = {0, static_cast<uint8_t>(name.size())};
		fqdn.insert(fqdn.end(), name.begin(), name.end());
		fqdn.push_back(0);
		bytes m = msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), opt(DHCPV6_OPT_FQDN, fqdn),
		                                       ia(DHCPV6_OPT_IA_NA, 1)}));
		ASSERT_GT(handle(i, m), 0);
	};
	auto read_fd = [](int fd) {
		std::string s;
		char b[4096];
		ssize_t n;
		for (off_t at = 0; (n = pread(fd, b, sizeof(b), at)) > 0; at += n)
			s.append(b, static_cast<size_t>(n));
		return s;
	};
	auto read_file = [&] {
		int fd = open(file.c_str(), O_RDONLY);
		EXPECT_GE(fd, 0);
		std::string s = read_fd(fd);
		close(fd);
		return s;
	};
	std::string lng(60, 'l');
	request(lng);
	request(lng);
	int reader = open(file.c_str(), O_RDONLY);
	ASSERT_GE(reader, 0);
	std::string seen = read_fd(reader);
	ASSERT_NE(seen.find(lng), std::string::npos);
	for (int n = 0; n < 4; n++)
		request("pc");
	EXPECT_EQ(read_fd(reader), seen);
	close(reader);
	for (int n = 0; n < 4; n++)
		request("pc");
	std::string now = read_file();
	EXPECT_EQ(now.find('l' + std::string(10, 'l')), std::string::npos);
	EXPECT_NE(now.find("\tpc\n"), std::string::npos);
	EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 2); // hosts line and lease line
	EXPECT_EQ(now.back(), '\n');
	// And back to the long name: the file grows whole again.
	request(lng);
	request(lng);
	now = read_file();
	EXPECT_NE(now.find("\t" + lng + "\n"), std::string::npos);
	EXPECT_EQ(now.size(), seen.size());
	EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 2);
	unlink(spare.c_str());
	std::string cmd = std::string("rm -rf ") + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

// A newline in a requested host name never reaches a file.
TEST_F(Dhcpv6, HostnameWithNewlineDropped)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	handle(i, msg(DHCPV6_MSG_REQUEST,
	              cat({opt(1, duid(1)), opt(DHCPV6_OPT_FQDN, {0, 4, 'a', '\n', 'b', 'c', 0}),
	                   ia(DHCPV6_OPT_IA_NA, 1)})));
	auto *a = list_first_entry(&i->ia_assignments, dhcp_assignment, head);
	ASSERT_NE(a, dhcpv6_ia_border(i));
	EXPECT_EQ(a->hostname, nullptr);
}

TEST_F(Dhcpv6, ServerReplies)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	i->dns = static_cast<in6_addr *>(malloc(sizeof(in6_addr)));
	*i->dns = ip("2001:db8::53");
	i->dns_cnt = 1;
	uint8_t lan[] = {3, 'l', 'a', 'n', 0};
	i->search = static_cast<uint8_t *>(malloc(sizeof(lan)));
	memcpy(i->search, lan, sizeof(lan));
	i->search_len = sizeof(lan);
	uint8_t sid[14];
	dhcpv6_server_id(i, sid);

	// Unicast: no answer to these four.
	for (uint8_t t : {DHCPV6_MSG_SOLICIT, DHCPV6_MSG_CONFIRM, DHCPV6_MSG_REBIND,
	                  DHCPV6_MSG_INFORMATION_REQUEST})
		dgram(i, msg(t, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})), "2001:db8:1::1");
	EXPECT_TRUE(sent.empty());
	// A unicast RENEW: the identifiers and UseMulticast only.
	dgram(i, msg(DHCPV6_MSG_RENEW, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)})),
	      "2001:db8:1::1");
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].data[0], DHCPV6_MSG_REPLY);
	optlist o = parse(sent[0].data.data() + 4, sent[0].data.size() - 4);
	ASSERT_EQ(o.size(), 3u);
	EXPECT_EQ(o[0].first, DHCPV6_OPT_SERVERID);
	EXPECT_EQ(o[1].first, DHCPV6_OPT_CLIENTID);
	EXPECT_EQ(o[2], (std::pair<uint16_t, bytes>{DHCPV6_OPT_STATUS, {0, 5}}));
	EXPECT_EQ(ntohs(sent[0].to.sin6_port), 546);

	// INFORMATION-REQUEST: INF_MAX_RT, refresh time, DNS and domain, no IA.
	sent.clear();
	dgram(i, msg(DHCPV6_MSG_INFORMATION_REQUEST, opt(1, duid(1))));
	ASSERT_EQ(sent.size(), 1u);
	o = parse(sent[0].data.data() + 4, sent[0].data.size() - 4);
	EXPECT_EQ(*find(o, DHCPV6_OPT_INF_MAX_RT), be32(60));
	EXPECT_EQ(*find(o, DHCPV6_OPT_INFO_REFRESH), be32(600));
	EXPECT_EQ(*find(o, DHCPV6_OPT_DNS_SERVERS), addr_bytes("2001:db8::53"));
	EXPECT_EQ(*find(o, DHCPV6_OPT_DNS_DOMAIN), bytes(lan, lan + sizeof(lan)));
	EXPECT_EQ(find(o, DHCPV6_OPT_SOL_MAX_RT), nullptr);
	EXPECT_EQ(find(o, DHCPV6_OPT_IA_NA), nullptr);
	EXPECT_EQ(memcmp(sent[0].data.data() + 1, "\x12\x34\x56", 3), 0);

	// SOLICIT: ADVERTISE; with rapid commit a REPLY carrying the option.
	sent.clear();
	dgram(i, msg(DHCPV6_MSG_SOLICIT, cat({opt(1, duid(2)), ia(DHCPV6_OPT_IA_NA, 1)})));
	dgram(i, msg(DHCPV6_MSG_SOLICIT, cat({opt(1, duid(3)), opt(DHCPV6_OPT_RAPID_COMMIT, {}),
	                                      ia(DHCPV6_OPT_IA_NA, 1)})));
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].data[0], DHCPV6_MSG_ADVERTISE);
	EXPECT_EQ(find(parse(sent[0].data.data() + 4, sent[0].data.size() - 4),
	               DHCPV6_OPT_RAPID_COMMIT),
	          nullptr);
	EXPECT_EQ(sent[1].data[0], DHCPV6_MSG_REPLY);
	o = parse(sent[1].data.data() + 4, sent[1].data.size() - 4);
	EXPECT_NE(find(o, DHCPV6_OPT_RAPID_COMMIT), nullptr);
	EXPECT_EQ(*find(o, DHCPV6_OPT_SOL_MAX_RT), be32(60));
	EXPECT_EQ(*find(o, DHCPV6_OPT_SERVERID), bytes(sid + 4, sid + 14));

	// Another server's identifier: dropped. A client id of 131 bytes:
	// answered without it.
	sent.clear();
	bytes other(sid + 4, sid + 14);
	other[9] ^= 1;
	dgram(i, msg(DHCPV6_MSG_REQUEST,
	             cat({opt(1, duid(4)), opt(2, other), ia(DHCPV6_OPT_IA_NA, 1)})));
	EXPECT_TRUE(sent.empty());
	dgram(i, msg(DHCPV6_MSG_INFORMATION_REQUEST, opt(1, duid(4, 131))));
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(find(parse(sent[0].data.data() + 4, sent[0].data.size() - 4), 1), nullptr);

	// The user class filter matches whole entries only.
	free(i->filter_class);
	i->filter_class = strdup("abc");
	sent.clear();
	dgram(i, msg(DHCPV6_MSG_INFORMATION_REQUEST,
	             cat({opt(1, duid(5)),
	                  opt(DHCPV6_OPT_USER_CLASS, {0, 2, 'x', 'y', 0, 3, 'a', 'b', 'c'})})));
	EXPECT_TRUE(sent.empty());
	dgram(i,
	      msg(DHCPV6_MSG_INFORMATION_REQUEST,
	          cat({opt(1, duid(5)), opt(DHCPV6_OPT_USER_CLASS, {0, 4, 'a', 'b', 'c', 'd'})})));
	EXPECT_EQ(sent.size(), 1u);

	// A REBIND that yields no IA gets no reply.
	sent.clear();
	dgram(i, msg(DHCPV6_MSG_REBIND, opt(1, duid(6))));
	EXPECT_TRUE(sent.empty());
	free(i->dns);
	i->dns = nullptr;
	i->dns_cnt = 0;
}

TEST_F(Dhcpv6, RelayedRequestAnsweredInEnvelope)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	bytes inner = msg(DHCPV6_MSG_SOLICIT, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)}));
	bytes ifid = opt(DHCPV6_OPT_INTERFACE_ID, be32(77));
	bytes relay = cat({{DHCPV6_MSG_RELAY_FORW, 0},
	                   addr_bytes("2001:db8:5::1"),
	                   addr_bytes("fe80::5"),
	                   ifid,
	                   opt(DHCPV6_OPT_RELAY_MSG, inner)});
	dgram(i, relay, "2001:db8:1::1", "2001:db8:5::1");
	ASSERT_EQ(sent.size(), 1u);
	const bytes &r = sent[0].data;
	EXPECT_EQ(r[0], DHCPV6_MSG_RELAY_REPL);
	EXPECT_EQ(bytes(r.begin() + 34, r.begin() + 34 + ifid.size()), ifid);
	optlist o = parse(r.data() + 34, r.size() - 34);
	const bytes *rm = find(o, DHCPV6_OPT_RELAY_MSG);
	ASSERT_NE(rm, nullptr);
	EXPECT_EQ(rm->size(), r.size() - 34 - ifid.size() - 4); // the whole ADVERTISE
	EXPECT_EQ((*rm)[0], DHCPV6_MSG_ADVERTISE);
	EXPECT_NE(find(parse(rm->data() + 4, rm->size() - 4), DHCPV6_OPT_IA_NA), nullptr);
}

TEST_F(Dhcpv6, RelayBothWays)
{
	interface *up = make("wan", {{"2001:db8:77::2", 64}}, MODE_RELAY);
	up->master = true;
	interface *down = make("lan", {{"2001:db8:1::1", 64}}, MODE_RELAY);
	interface *server = make("srv", {{"2001:db8:2::1", 64}}, MODE_SERVER);
	down->dhcpv6_event.sloop_rec.fd = 99; // a socket to pass replies on

	// Upstream: a client's message wrapped with the slave's index.
	bytes sol = msg(DHCPV6_MSG_SOLICIT, opt(1, duid(1)));
	dgram(down, sol);
	ASSERT_EQ(sent.size(), 1u);
	const bytes &f = sent[0].data;
	EXPECT_EQ(f[0], DHCPV6_MSG_RELAY_FORW);
	EXPECT_EQ(f[1], 0);
	EXPECT_EQ(text(&f[2]), "2001:db8:1::1");
	EXPECT_EQ(text(&f[18]), "fe80::99");
	EXPECT_EQ(bytes(f.begin() + 34, f.begin() + 42),
	          cat({{0, 18, 0, 4}, be32(uint32_t(down->ifindex))}));
	EXPECT_EQ(bytes(f.begin() + 46, f.end()), sol);
	EXPECT_EQ(text(&sent[0].to.sin6_addr), "ff05::1:3");
	EXPECT_EQ(sent[0].iface, up);
	// Hop counts: 31 goes on as 32, 32 is dropped.
	for (uint8_t hops : {31, 32}) {
		sent.clear();
		bytes fw = cat({{DHCPV6_MSG_RELAY_FORW, hops},
		                bytes(32, 0),
		                opt(DHCPV6_OPT_RELAY_MSG, sol)});
		dgram(down, fw);
		if (hops == 31) {
			ASSERT_EQ(sent.size(), 1u);
			EXPECT_EQ(sent[0].data[1], 32);
		} else {
			EXPECT_TRUE(sent.empty());
		}
	}

	// Downstream: the reply to the peer named, on the slave named.
	bytes dns = opt(DHCPV6_OPT_DNS_SERVERS,
	                cat({addr_bytes("2001:db8:77::53"), addr_bytes("2001:db8:77::54")}));
	auto reply = [&](int ifindex, const bytes &in) {
		return cat({{DHCPV6_MSG_RELAY_REPL, 0},
		            bytes(16, 0),
		            addr_bytes("fe80::42"),
		            opt(DHCPV6_OPT_INTERFACE_ID, be32(uint32_t(ifindex))),
		            opt(DHCPV6_OPT_RELAY_MSG, in)});
	};
	bytes rep = msg(DHCPV6_MSG_REPLY, dns);
	sent.clear();
	dgram(up, reply(down->ifindex, rep));
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].data, rep);
	EXPECT_EQ(sent[0].iface, down);
	EXPECT_EQ(text(&sent[0].to.sin6_addr), "fe80::42");
	EXPECT_EQ(ntohs(sent[0].to.sin6_port), 546);
	// Naming the master, an unknown index, or a server interface: dropped.
	sent.clear();
	dgram(up, reply(up->ifindex, rep));
	dgram(up, reply(999, rep));
	dgram(up, reply(server->ifindex, rep));
	EXPECT_TRUE(sent.empty());
	// A nested relay-reply goes on to port 547 unchanged.
	bytes nested = reply(5, rep);
	dgram(up, reply(down->ifindex, nested));
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(ntohs(sent[0].to.sin6_port), 547);
	EXPECT_EQ(sent[0].data, nested);
	// A relay-reply reaching a slave is not a server's message to relay.
	sent.clear();
	dgram(down, reply(down->ifindex, rep));
	EXPECT_TRUE(sent.empty());

	// Always-rewrite-DNS: the addresses are replaced, the last repeated;
	// an authenticated message is dropped.
	down->always_rewrite_dns = true;
	down->dns = static_cast<in6_addr *>(malloc(sizeof(in6_addr)));
	*down->dns = ip("2001:db8:1::53");
	down->dns_cnt = 1;
	sent.clear();
	dgram(up, reply(down->ifindex, rep));
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(*find(parse(sent[0].data.data() + 4, sent[0].data.size() - 4),
	                DHCPV6_OPT_DNS_SERVERS),
	          cat({addr_bytes("2001:db8:1::53"), addr_bytes("2001:db8:1::53")}));
	sent.clear();
	dgram(up, reply(down->ifindex, msg(DHCPV6_MSG_REPLY, cat({dns, opt(11, bytes(28, 0))}))));
	EXPECT_TRUE(sent.empty());
	free(down->dns);
	down->dns = nullptr;
	down->dns_cnt = 0;
	down->dhcpv6_event.sloop_rec.fd = -1;
}

TEST_F(Dhcpv6, ReconfigureMessage)
{
	// RFC 2104's first test vector.
	uint8_t key[16];
	memset(key, 0x0b, sizeof(key));
	uint8_t out[16];
	dhcpv6_hmac_md5(key, 16, reinterpret_cast<const uint8_t *>("Hi There"), 8, out);
	const uint8_t want[16] = {0x92, 0x94, 0x72, 0x7a, 0x36, 0x38, 0xbb, 0x1c,
	                          0x13, 0xf4, 0x8e, 0xf8, 0x15, 0x8b, 0xfc, 0x9d};
	EXPECT_EQ(memcmp(out, want, 16), 0);

	interface *i = make("lan", {{"2001:db8:0:10::1", 60}});
	i->dhcpv6_event.sloop_rec.fd = 99;
	optlist o;
	handle(i,
	       msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), opt(DHCPV6_OPT_RECONF_ACCEPT, {}),
	                                    ia(DHCPV6_OPT_IA_NA, 1), ia(DHCPV6_OPT_IA_PD, 2)})),
	       &o);
	const bytes *auth = find(o, DHCPV6_OPT_AUTH);
	ASSERT_NE(auth, nullptr);
	ASSERT_EQ(auth->size(), 28u);
	EXPECT_EQ((*auth)[0], 3);
	EXPECT_EQ((*auth)[1], 1);
	EXPECT_EQ((*auth)[11], 1);
	bytes given(auth->begin() + 12, auth->end());
	EXPECT_NE(find(o, DHCPV6_OPT_RECONF_ACCEPT), nullptr);

	// The prefix changes: the delegated record is reconfigured.
	telsid_ipaddr old = i->addr6[0];
	i->addr6[0].addr.in6 = ip("2001:db8:0:20::1");
	sent.clear();
	dhcpv6_ia_addrlist_changed(i, &old, 1);
	ASSERT_EQ(sent.size(), 1u);
	bytes m = sent[0].data;
	EXPECT_EQ(m[0], DHCPV6_MSG_RECONFIGURE);
	EXPECT_EQ(bytes(m.begin() + 1, m.begin() + 4), bytes(3, 0));
	o = parse(m.data() + 4, m.size() - 4);
	EXPECT_EQ(*find(o, DHCPV6_OPT_RECONF_MSG), bytes{DHCPV6_MSG_RENEW});
	EXPECT_EQ(*find(o, 1), duid(1));
	const bytes *a2 = find(o, DHCPV6_OPT_AUTH);
	ASSERT_NE(a2, nullptr);
	EXPECT_EQ((*a2)[11], 2);
	size_t at = 4;
	while (dhcpv6_get16(&m[at]) != DHCPV6_OPT_AUTH)
		at += 4 + dhcpv6_get16(&m[at + 2]);
	at += 4 + 12;
	bytes zeroed = m;
	memset(&zeroed[at], 0, 16);
	dhcpv6_hmac_md5(given.data(), 16, zeroed.data(), zeroed.size(), out);
	EXPECT_EQ(bytes(out, out + 16), bytes(a2->begin() + 12, a2->end()));
	// Retransmissions double from 2 s; eight messages in all.
	dhcp_assignment *a;
	list_for_each_entry(a, &i->ia_assignments, head) if (a->flags & OAF_DHCPV6_PD) break;
	ASSERT_TRUE(a->flags & OAF_DHCPV6_PD);
	int64_t prev = sloop_timeout_remaining(&a->reconf_timer);
	EXPECT_GT(prev, 1000);
	EXPECT_LE(prev, 2000);
	for (int c = 1; c < 8; c++) {
		a->reconf_timer.cb(&a->reconf_timer);
		int64_t r = sloop_timeout_remaining(&a->reconf_timer);
		EXPECT_GT(r, 2000 << (c - 1)) << c;
		EXPECT_LE(r, 2000 << c) << c;
	}
	a->reconf_timer.cb(&a->reconf_timer);
	EXPECT_EQ(sloop_timeout_remaining(&a->reconf_timer), -1);
	EXPECT_EQ(sent.size(), 8u);
	EXPECT_EQ(a->reconf_cnt, 0);
	i->dhcpv6_event.sloop_rec.fd = -1;
}

TEST_F(Dhcpv6, BusListing)
{
	interface *i = make("lan", {{"2001:db8:0:10::1", 60}});
	free(i->ifname);
	i->ifname = strdup("br-lan");
	blob_buf b = {};
	blob_buf_init(&b, 0);
	dhcp_object_ipv6leases(&b);
	char *js = blobval_json_format(b.head, true, -1);
	EXPECT_STREQ(js, "{\"device\":{\"br-lan\":{\"leases\":[]}}}");
	free(js);
	handle(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, bytes{0xab, 0xcd}), ia(DHCPV6_OPT_IA_NA, 1),
	                                       ia(DHCPV6_OPT_IA_PD, 2)})));
	blob_buf_init(&b, 0);
	dhcp_object_ipv6leases(&b);
	js = blobval_json_format(b.head, true, -1);
	std::string s = js;
	free(js);
	blob_buf_free(&b);
	EXPECT_NE(s.find("\"duid\":\"abcd\",\"iaid\":2,\"hostname\":\"\",\"accept-reconf\":false,"
	                 "\"assigned\":4,\"flags\":[\"bound\"],\"ipv6-prefix\":[{\"address\":"
	                 "\"2001:db8:0:14::\",\"preferred-lifetime\":3600,\"valid-lifetime\":"),
	          std::string::npos)
	        << s;
	EXPECT_NE(s.find("\"prefix-length\":62}],\"valid\":"), std::string::npos) << s;
	EXPECT_NE(s.find("\"iaid\":1,"), std::string::npos) << s;
	EXPECT_NE(s.find("\"ipv6-addr\":[{\"address\":\"2001:db8:0:10::"), std::string::npos) << s;
}

// The delegation space going away: delegated records that no longer fit
// are freed and new clients get NoPrefixAvail.
TEST_F(Dhcpv6, DelegationSpaceGone)
{
	interface *i = make("lan", {{"2001:db8:2:10::1", 60}, {"2001:db8:1::1", 64}});
	ia_result r =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_PD, 1)})));
	ASSERT_EQ(r.addrs.size(), 1u);
	// A released record waits for the expiry run; it must not bound anything.
	one_ia(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, duid(3)), ia(DHCPV6_OPT_IA_PD, 1)})));
	handle(i, msg(DHCPV6_MSG_RELEASE, cat({opt(1, duid(3)), ia(DHCPV6_OPT_IA_PD, 1)})));
	telsid_ipaddr old[2] = {i->addr6[0], i->addr6[1]};
	i->addr6[0] = i->addr6[1];
	i->addr6_len = 1;
	dhcpv6_ia_addrlist_changed(i, old, 2);
	EXPECT_EQ(dhcpv6_ia_border(i)->assigned, 0u);
	r = one_ia(i, msg(DHCPV6_MSG_SOLICIT, cat({opt(1, duid(2)), ia(DHCPV6_OPT_IA_PD, 1)})));
	EXPECT_EQ(r.status, DHCPV6_STATUS_NOPREFIXAVAIL);
	EXPECT_TRUE(r.addrs.empty());
}

// The external prefix manager: asked for the client's length, its block of
// prefixes is what the client gets; a block without a usable line gives
// nothing, and the message waits while no answer has come.
TEST_F(Dhcpv6, PrefixManager)
{
	char dir[] = "/tmp/telsid-pdm-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string path = std::string(dir) + "/pdm";
	int srv = listen_unix(path);
	ASSERT_GE(srv, 0);
	std::vector<std::string> asked;
	std::vector<int> conns; // kept open: a closed connection fails the placement
	std::thread manager([&] {
		const char *answers[] = {
		        "2001:db8:9::/56,3600,7200\nbogus\n2001:db8:a::/56,9,8\n\n", "nonsense\n\n",
		        nullptr};
		for (const char *ans : answers) {
			int c = accept(srv, nullptr, nullptr);
			if (c < 0)
				return;
			char buf[512];
			ssize_t n = read(c, buf, sizeof(buf));
			asked.emplace_back(buf, n > 0 ? size_t(n) : 0);
			if (ans && write(c, ans, strlen(ans)) < 0)
				break;
			conns.push_back(c);
		}
	});
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	snprintf(i->dhcpv6_pd_manager, sizeof(i->dhcpv6_pd_manager), "%s", path.c_str());
	ia_result r =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST,
	                      cat({opt(1, bytes{0xab, 0xcd}), ia(DHCPV6_OPT_IA_PD, 0x1234)})));
	ASSERT_EQ(r.addrs.size(), 1u);
	EXPECT_EQ(r.addrs[0], "2001:db8:9::/56 3600 7200");
	EXPECT_EQ(routes, std::vector<std::string>{"add 2001:db8:9::/56 via fe80::99 metric 1024"});
	optlist o;
	EXPECT_EQ(handle(i,
	                 msg(DHCPV6_MSG_REQUEST,
	                     cat({opt(1, bytes{0xab, 0xce}), ia(DHCPV6_OPT_IA_PD, 1)})),
	                 &o),
	          -1);
	EXPECT_EQ(handle(i,
	                 msg(DHCPV6_MSG_REQUEST,
	                     cat({opt(1, bytes{0xab, 0xcf}), ia(DHCPV6_OPT_IA_PD, 1)})),
	                 &o),
	          -1);
	manager.join();
	for (int c : conns)
		close(c);
	ASSERT_EQ(asked.size(), 3u);
	EXPECT_EQ(asked[0], "abcd,1234\n::/62,0,0\n\n");
	close(srv);
	std::string cmd = std::string("rm -rf ") + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

// A manager that goes away leaves its record 15 s; the lease file says so
// at its next write, not the expiry of the last reply.
TEST_F(Dhcpv6, PrefixManagerGoneShortensLease)
{
	char dir[] = "/tmp/telsid-pdm-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string path = std::string(dir) + "/pdm", file = std::string(dir) + "/hosts";
	config.dhcp_statefile = strdup(file.c_str());
	int srv = listen_unix(path);
	ASSERT_GE(srv, 0);
	int conn = -1;
	std::thread manager([&] {
		int c = accept(srv, nullptr, nullptr);
		char buf[512];
		if (c >= 0 && read(c, buf, sizeof(buf)) > 0) {
			const char ans[] = "2001:db8:9::/56,3600,7200\n\n";
			if (write(c, ans, sizeof(ans) - 1) < 0)
				return;
		}
		conn = c;
	});
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	snprintf(i->dhcpv6_pd_manager, sizeof(i->dhcpv6_pd_manager), "%s", path.c_str());
	ia_result r =
	        one_ia(i, msg(DHCPV6_MSG_REQUEST,
	                      cat({opt(1, bytes{0xab, 0xcd}), ia(DHCPV6_OPT_IA_PD, 0x1234)})));
	manager.join();
	ASSERT_EQ(r.addrs.size(), 1u);
	auto expiry = [&] {
		FILE *f = fopen(file.c_str(), "r");
		EXPECT_TRUE(f);
		char line[512] = "";
		if (f) {
			if (!fgets(line, sizeof(line), f))
				line[0] = 0;
			fclose(f);
		}
		long long e = 0;
		EXPECT_EQ(sscanf(line, "# lo abcd 1234 - %lld ", &e), 1) << line;
		return e - static_cast<long long>(time(nullptr));
	};
	EXPECT_GT(expiry(), 7000);
	ASSERT_GE(conn, 0);
	close(conn);
	for (int k = 0; k < 20; k++)
		sloop_run_timeout(50);
	dhcpv6_ia_write_statefile();
	long long left = expiry();
	EXPECT_GE(left, 13);
	EXPECT_LE(left, 15);
	close(srv);
	std::string cmd = std::string("rm -rf ") + dir;
	EXPECT_EQ(system(cmd.c_str()), 0);
}

// The listing's times: an infinite lease is valid -1, a tentative record is
// listed without flags for its 60 s; the IPv4 listing names each DHCPv4
// server interface with no leases.
TEST_F(Dhcpv6, BusListingTimesAndIpv4)
{
	interface *i =
	        make("lan", {{"2001:db8:1::1", 64}}, MODE_SERVER, TELSID_INFINITE, TELSID_INFINITE);
	i->dhcpv4_leasetime = i->preferred_lifetime = TELSID_INFINITE;
	handle(i, msg(DHCPV6_MSG_REQUEST, cat({opt(1, bytes{0xab}), ia(DHCPV6_OPT_IA_NA, 1)})));
	handle(i, msg(DHCPV6_MSG_SOLICIT, cat({opt(1, bytes{0xcd}), ia(DHCPV6_OPT_IA_NA, 1)})));
	blob_buf b = {};
	blob_buf_init(&b, 0);
	dhcp_object_ipv6leases(&b);
	char *js = blobval_json_format(b.head, true, -1);
	std::string s = js;
	free(js);
	EXPECT_NE(s.find("\"duid\":\"ab\",\"iaid\":1,\"hostname\":\"\",\"accept-reconf\":false,"),
	          std::string::npos)
	        << s;
	EXPECT_NE(s.find("\"flags\":[\"bound\"],\"ipv6-addr\":[{\"address\":\"2001:db8:1::"),
	          std::string::npos)
	        << s;
	EXPECT_NE(s.find("\"preferred-lifetime\":-1,\"valid-lifetime\":-1}],\"valid\":-1}"),
	          std::string::npos)
	        << s;
	EXPECT_NE(s.find("\"duid\":\"cd\""), std::string::npos) << s;
	EXPECT_NE(s.find("\"flags\":[],"), std::string::npos) << s;
	EXPECT_NE(s.find("\"valid\":60}"), std::string::npos) << s;

	interface *v4 = make("guest", {}, MODE_DISABLED);
	free(v4->ifname);
	v4->ifname = strdup("br-guest");
	v4->dhcpv4 = MODE_SERVER;
	blob_buf_init(&b, 0);
	dhcp_object_ipv4leases(&b);
	js = blobval_json_format(b.head, true, -1);
	EXPECT_STREQ(js, "{\"device\":{\"br-guest\":{\"leases\":[]}}}");
	free(js);
	blob_buf_free(&b);
}

// The link address of a relay-forward: the slave's first preferred address,
// else its address valid the longest (the first on ties), else a master's,
// sending then only through masters that have a valid address.
TEST_F(Dhcpv6, RelayLinkAddressChoice)
{
	interface *m1 = make("wan1", {{"2001:db8:71::1", 64}}, MODE_RELAY);
	interface *m2 = make("wan2", {{"2001:db8:72::1", 64}}, MODE_RELAY);
	m1->master = m2->master = true;
	interface *down =
	        make("lan", {{"2001:db8:1::1", 64}, {"2001:db8:1::2", 64}, {"2001:db8:1::3", 64}},
	             MODE_RELAY);
	uint32_t now = static_cast<uint32_t>(telsid_time());
	uint32_t valid[] = {now + 100, now + 500, now + 500};
	for (size_t k = 0; k < 3; k++) {
		down->addr6[k].preferred = now - 1;
		down->addr6[k].valid = valid[k];
	}
	bytes sol = msg(DHCPV6_MSG_SOLICIT, opt(1, duid(1)));
	dgram(down, sol);
	ASSERT_EQ(sent.size(), 2u);
	for (auto &s : sent)
		EXPECT_EQ(text(&s.data[2]), "2001:db8:1::2");
	down->addr6[2].preferred = now + 50;
	sent.clear();
	dgram(down, sol);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(text(&sent[0].data[2]), "2001:db8:1::3");

	for (size_t k = 0; k < 3; k++)
		down->addr6[k].valid = down->addr6[k].preferred = now - 1;
	m1->addr6[0].valid = m1->addr6[0].preferred = now - 1;
	sent.clear();
	dgram(down, sol);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].iface, m2);
	EXPECT_EQ(text(&sent[0].data[2]), "2001:db8:72::1");
}

// Two relay levels and options after the relay messages: both levels turn
// into relay-replies whose message lengths grow by what the reply adds,
// everything after the innermost message follows the reply unchanged.
TEST_F(Dhcpv6, NestedRelayAnsweredWithTail)
{
	interface *i = make("lan", {{"2001:db8:1::1", 64}});
	bytes inner = msg(DHCPV6_MSG_SOLICIT, cat({opt(1, duid(1)), ia(DHCPV6_OPT_IA_NA, 1)}));
	bytes ifid = opt(DHCPV6_OPT_INTERFACE_ID, be32(7));
	bytes remote = opt(37, {0, 0, 0, 9, 'r'});
	bytes level2 = cat({{DHCPV6_MSG_RELAY_FORW, 0},
	                    addr_bytes("2001:db8:6::1"),
	                    addr_bytes("fe80::6"),
	                    opt(DHCPV6_OPT_RELAY_MSG, inner)});
	bytes level1 = cat({{DHCPV6_MSG_RELAY_FORW, 1},
	                    addr_bytes("2001:db8:5::1"),
	                    addr_bytes("fe80::5"),
	                    ifid,
	                    opt(DHCPV6_OPT_RELAY_MSG, level2),
	                    remote});
	dgram(i, level1, "2001:db8:1::1", "2001:db8:5::1");
	ASSERT_EQ(sent.size(), 1u);
	const bytes &r = sent[0].data;
	ASSERT_GT(r.size(), level1.size());
	EXPECT_EQ(bytes(r.end() - static_cast<long>(remote.size()), r.end()), remote);
	EXPECT_EQ(r[0], DHCPV6_MSG_RELAY_REPL);
	EXPECT_EQ(r[1], 1);
	EXPECT_EQ(bytes(r.begin() + 34, r.begin() + 34 + static_cast<long>(ifid.size())), ifid);
	size_t at1 = 34 + ifid.size();
	ASSERT_EQ(dhcpv6_get16(&r[at1]), DHCPV6_OPT_RELAY_MSG);
	size_t len1 = dhcpv6_get16(&r[at1 + 2]);
	EXPECT_EQ(at1 + 4 + len1 + remote.size(), r.size());
	const uint8_t *l2 = &r[at1 + 4];
	EXPECT_EQ(l2[0], DHCPV6_MSG_RELAY_REPL);
	EXPECT_EQ(dhcpv6_get16(l2 + 34), DHCPV6_OPT_RELAY_MSG);
	size_t len2 = dhcpv6_get16(l2 + 36);
	EXPECT_EQ(len2 + 38, len1);
	EXPECT_EQ(l2[38], DHCPV6_MSG_ADVERTISE);
	EXPECT_NE(find(parse(l2 + 42, len2 - 4), DHCPV6_OPT_IA_NA), nullptr);
}
