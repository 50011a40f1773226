#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsarn/md5.h>
#include <string.h>

#include <vector>

#include "client.h"
#include "dhcpv6.h"
#include "state.h"
#include "wire.h"

namespace
{

using bytes = std::vector<uint8_t>;

const uint8_t xid[3] = {1, 2, 3};
const bytes client_id = {0, 1, 0, 10, 0, 3, 0, 1, 2, 0, 0, 0, 0, 1};
const bytes server_id = {0, 2, 0, 6, 0, 3, 0, 1, 9, 9};

void opt(bytes &b, uint16_t code, const bytes &data)
{
	b.push_back(static_cast<uint8_t>(code >> 8));
	b.push_back(static_cast<uint8_t>(code));
	b.push_back(static_cast<uint8_t>(data.size() >> 8));
	b.push_back(static_cast<uint8_t>(data.size()));
	b.insert(b.end(), data.begin(), data.end());
}

bytes u32(uint32_t v)
{
	return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
	        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

bytes cat(std::initializer_list<bytes> parts)
{
	bytes out;
	for (const bytes &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

bytes addr(const char *s)
{
	in6_addr a;
	inet_pton(AF_INET6, s, &a);
	return bytes(a.s6_addr, a.s6_addr + 16);
}

bytes message(uint8_t type, const uint8_t *x, const bytes &options)
{
	bytes m = {type, x[0], x[1], x[2]};
	m.insert(m.end(), client_id.begin(), client_id.end());
	m.insert(m.end(), server_id.begin(), server_id.end());
	m.insert(m.end(), options.begin(), options.end());
	return m;
}

void reset(int na, int pd)
{
	for (int s = 0; s < STATE_MAX; ++s)
		state_clear(s);
	state_add(STATE_CLIENT_ID, client_id.data(), client_id.size());
	for (uint16_t c : {23, 24, 67, 83, 82, 32, 500}) {
		uint8_t v[2] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
		state_add(STATE_ORO, v, 2);
	}
	dhcpv6_test_reset(na, pd, true);
	client_bound = false;
}

std::vector<uint16_t> option_codes(const uint8_t *p, const uint8_t *end)
{
	std::vector<uint16_t> out;
	dhcpv6_option o;
	while (dhcpv6_next_option(p, end, &o))
		out.push_back(o.code);
	return out;
}

bytes find(const bytes &m, uint16_t code)
{
	const uint8_t *p = m.data() + 4;
	dhcpv6_option o;
	while (dhcpv6_next_option(p, m.data() + m.size(), &o))
		if (o.code == code)
			return bytes(o.data, o.data + o.len);
	return {};
}

bytes build(int type)
{
	uint8_t buf[1500];
	size_t n = dhcpv6_build(type, xid, 70, buf, sizeof(buf));
	return bytes(buf, buf + n);
}

// a Reply with an address (T1 = T2 = 0), a /56 with PD Exclude /64 subnet
// 0x2a and an IA_PD whose T1 > T2
bytes lease_reply()
{
	bytes iaaddr, iana, iapfx, iapd, bad;
	opt(iaaddr, DHCPV6_OPT_IA_ADDR, cat({addr("2001:db8:1::100"), u32(3600), u32(7200)}));
	opt(iana, DHCPV6_OPT_IA_NA, cat({u32(1), u32(0), u32(0), iaaddr}));
	bytes excl;
	opt(excl, DHCPV6_OPT_PD_EXCLUDE, {64, 0x2a});
	opt(iapfx, DHCPV6_OPT_IA_PREFIX,
	    cat({u32(3600), u32(7200), {56}, addr("2001:db8:100::"), excl}));
	opt(iapd, DHCPV6_OPT_IA_PD, cat({u32(1), u32(1000), u32(2000), iapfx}));
	bytes pfx2;
	opt(pfx2, DHCPV6_OPT_IA_PREFIX, cat({u32(3600), u32(7200), {56}, addr("2001:db8:200::")}));
	opt(bad, DHCPV6_OPT_IA_PD, cat({u32(2), u32(7200), u32(3600), pfx2}));
	return cat({iana, iapd, bad});
}

} // namespace

TEST(Dhcpv6, SolicitLayoutAndOro)
{
	reset(IA_MODE_TRY, IA_MODE_TRY);
	const uint8_t req[] = {0, 0, 0, 1, 0x38, 0}; // IAID 1, /56
	state_add(STATE_PREFIXES, req, sizeof(req));
	const uint8_t any[] = {'w', 'a', 'n', 0, 0, 0}; // -P 0,wan: no hint
	state_add(STATE_PREFIXES, any, sizeof(any));
	const uint8_t userclass[] = {0, 15, 0, 4, 0, 2, 'a', 'b'};
	state_add(STATE_OPTS, userclass, sizeof(userclass));
	bytes m = build(DHCPV6_MSG_SOLICIT);
	ASSERT_EQ(DHCPV6_MSG_SOLICIT, m[0]);
	std::vector<uint16_t> order = {8, 6, 1, 15, 20, 39, 3, 25, 25};
	EXPECT_EQ(order, option_codes(m.data() + 4, m.data() + m.size()));
	EXPECT_EQ((bytes{0, 70}), find(m, DHCPV6_OPT_ELAPSED));
	// 67 stateful only, 83 and 32 Information-request only, 82 Solicit only; unknown 500 kept
	EXPECT_EQ((bytes{0, 23, 0, 24, 0, 67, 0, 82, 0x01, 0xf4}), find(m, DHCPV6_OPT_ORO));
	bytes pd = find(m, DHCPV6_OPT_IA_PD);
	ASSERT_EQ(12u + 4 + 25, pd.size());
	EXPECT_EQ(56, pd[12 + 4 + 8]);
	bytes tail(m.end() - 16, m.end());
	EXPECT_EQ((bytes{0, 25, 0, 12, 'w', 'a', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0}), tail);

	bytes info = build(DHCPV6_MSG_INFO_REQ);
	EXPECT_EQ((bytes{0, 23, 0, 24, 0, 83, 0, 32, 0x01, 0xf4}), find(info, DHCPV6_OPT_ORO));
	std::vector<uint16_t> iorder = {8, 6, 1, 15, 39};
	EXPECT_EQ(iorder, option_codes(info.data() + 4, info.data() + info.size()));
}

TEST(Dhcpv6, ReplyLeasesTimersAndPdExclude)
{
	reset(IA_MODE_TRY, IA_MODE_TRY);
	state_add(STATE_SERVER_ID, server_id.data(), server_id.size());
	bytes reply = message(DHCPV6_MSG_REPLY, xid, lease_reply());
	in6_addr src;
	inet_pton(AF_INET6, "fe80::1", &src);
	ASSERT_EQ(1, dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, reply.data(), reply.size(), &src, &src,
	                            1));
	EXPECT_EQ(1u, state_entry_count(STATE_IA_PD)) << "the IA with T1 > T2 is ignored";
	entry e;
	ASSERT_TRUE(state_entry_next(STATE_IA_NA, 0, &e, nullptr));
	EXPECT_EQ(1800u, e.t1);
	EXPECT_EQ(2880u, e.t2);
	ASSERT_TRUE(state_entry_next(STATE_IA_PD, 0, &e, nullptr));
	EXPECT_EQ(1000u, e.t1);
	EXPECT_EQ(64, e.priority);
	EXPECT_EQ(0x2a, e.router.s6_addr[7]);
	EXPECT_EQ(1000, dhcpv6_t1);
	EXPECT_EQ(2000, dhcpv6_t2);
	EXPECT_EQ(7200, dhcpv6_t3);

	// sent back in the same encoding, lifetimes zero outside Request
	bytes renew = build(DHCPV6_MSG_RENEW);
	bytes pd = find(renew, DHCPV6_OPT_IA_PD);
	bytes want;
	bytes excl;
	opt(excl, DHCPV6_OPT_PD_EXCLUDE, {64, 0x2a});
	opt(want, DHCPV6_OPT_IA_PREFIX, cat({u32(0), u32(0), {56}, addr("2001:db8:100::"), excl}));
	EXPECT_EQ(cat({u32(1), u32(0), u32(0), want}), pd);
	bytes request = build(DHCPV6_MSG_REQUEST);
	bytes na = find(request, DHCPV6_OPT_IA_NA);
	ASSERT_EQ(12u + 28, na.size());
	EXPECT_EQ(u32(3600), bytes(na.begin() + 32, na.begin() + 36));
}

TEST(Dhcpv6, ValidationAndStatus)
{
	reset(IA_MODE_TRY, IA_MODE_NONE);
	in6_addr src;
	inet_pton(AF_INET6, "fe80::1", &src);
	bytes good = message(DHCPV6_MSG_REPLY, xid, lease_reply());
	const uint8_t other[3] = {9, 9, 9};
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_REQUEST, other, good.data(), good.size(), &src,
	                             &src, 1));
	bytes advert = good;
	advert[0] = DHCPV6_MSG_ADVERT;
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, advert.data(), advert.size(), &src,
	                             &src, 1));
	bytes cut = good;
	cut.pop_back();
	EXPECT_EQ(-2,
	          dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, cut.data(), cut.size(), &src, &src, 1));
	bytes stray;
	opt(stray, DHCPV6_OPT_IA_ADDR, cat({addr("2001:db8::1"), u32(1), u32(1)}));
	bytes m = message(DHCPV6_MSG_REPLY, xid, stray);
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, m.data(), m.size(), &src, &src, 1));
	EXPECT_EQ(-2,
	          dhcpv6_receive(DHCPV6_MSG_INFO_REQ, xid, good.data(), good.size(), &src, &src, 1))
	        << "no IA in the answer to an Information-request";

	bytes status;
	opt(status, DHCPV6_OPT_STATUS, {0, DHCPV6_NOADDRSAVAIL, 'n', 'o', '\n'});
	m = message(DHCPV6_MSG_REPLY, xid, status);
	EXPECT_EQ(0, dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, m.data(), m.size(), &src, &src, 1));
}

TEST(Dhcpv6, ReconfigureNeedsKeyHmacUnicastAndFreshCounter)
{
	reset(IA_MODE_TRY, IA_MODE_NONE);
	in6_addr src, unicast, multicast;
	inet_pton(AF_INET6, "fe80::1", &src);
	inet_pton(AF_INET6, "2001:db8:1::100", &unicast);
	inet_pton(AF_INET6, "ff02::1:2", &multicast);
	bytes key(16, 0x5a);
	bytes auth;
	opt(auth, DHCPV6_OPT_AUTH, cat({{3, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 5}, {1}, key}));
	bytes reply = message(DHCPV6_MSG_REPLY, xid, cat({lease_reply(), auth}));
	ASSERT_EQ(1, dhcpv6_receive(DHCPV6_MSG_REQUEST, xid, reply.data(), reply.size(), &src, &src,
	                            1));

	auto reconf = [&](uint8_t counter, bool right_key) {
		bytes msg, a;
		opt(msg, DHCPV6_OPT_RECONF_MESSAGE, {DHCPV6_MSG_RENEW});
		opt(a, DHCPV6_OPT_AUTH,
		    cat({{3, 1, 0}, {0, 0, 0, 0, 0, 0, 0, counter}, {2}, bytes(16, 0)}));
		const uint8_t zero[3] = {0, 0, 0};
		bytes m = message(DHCPV6_MSG_RECONF, zero, cat({msg, a}));
		uint8_t k[64] = {};
		memset(k, right_key ? 0x5a : 0x5b, 16);
		uint8_t ipad[64], opad[64], inner[16], digest[16];
		for (int i = 0; i < 64; ++i) {
			ipad[i] = k[i] ^ 0x36;
			opad[i] = k[i] ^ 0x5c;
		}
		md5_ctx c;
		md5_begin(&c);
		md5_hash(ipad, 64, &c);
		md5_hash(m.data(), m.size(), &c);
		md5_end(inner, &c);
		md5_begin(&c);
		md5_hash(opad, 64, &c);
		md5_hash(inner, 16, &c);
		md5_end(digest, &c);
		memcpy(m.data() + m.size() - 16, digest, 16);
		return m;
	};
	const uint8_t none[3] = {0, 0, 0};
	bytes wrong = reconf(6, false);
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_UNKNOWN, none, wrong.data(), wrong.size(), &src,
	                             &unicast, 0));
	bytes right = reconf(6, true);
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_UNKNOWN, none, right.data(), right.size(), &src,
	                             &multicast, 0))
	        << "sent to the multicast group";
	bytes stale = reconf(5, true);
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_UNKNOWN, none, stale.data(), stale.size(), &src,
	                             &unicast, 0))
	        << "replay counter not above the one of the key";
	EXPECT_EQ(DHCPV6_MSG_RENEW, dhcpv6_receive(DHCPV6_MSG_UNKNOWN, none, right.data(),
	                                           right.size(), &src, &unicast, 0));
	EXPECT_EQ(0, dhcpv6_t1);
	EXPECT_EQ(-2, dhcpv6_receive(DHCPV6_MSG_UNKNOWN, none, right.data(), right.size(), &src,
	                             &unicast, 0))
	        << "the same message again is a replay";
}

#include "options.h"

TEST(Options, MinusX)
{
	struct {
		const char *arg;
		int code;
		int len;
	} cases[] = {
	        {"dns:2001:db8::1,2001:db8::2", 23, 32},
	        {"0x1f4:ABBA", 500, 2},
	        {"202:\"file\"", 202, 6},
	        {"15:office", 15, 8},
	        {"search:a.example b.example", -1, -1},
	        {"1:00", -1, -1},
	        {"dns:", -1, -1},
	        {"0x10000:00", -1, -1},
	        {"500:a", -1, -1},
	        {"search:a.example", 24, 11},
	};
	for (const auto &c : cases) {
		uint16_t code = 0;
		uint8_t buf[1024];
		int len = option_parse_x(c.arg, &code, buf, sizeof(buf));
		if (c.len < 0) {
			EXPECT_LT(len, 0) << c.arg;
		} else {
			EXPECT_EQ(c.len, len) << c.arg;
			EXPECT_EQ(c.code, code) << c.arg;
		}
	}
}
