// Router advertisement arithmetic and the solicitation parser.
#include "telsid.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace
{
interface make(int maxi, int mini, int lifetime)
{
	interface i = {};
	i.ra_maxinterval = maxi;
	i.ra_mininterval = mini;
	i.ra_lifetime = lifetime;
	return i;
}
} // namespace

TEST(RouterIntervals, Table)
{
	struct {
		int maxi, mini;
		uint32_t minvalid;
		uint32_t want_max, want_min;
	} cases[] = {
	        {600, 200, 7200, 600, 200},         // valid/3 = 2400 is larger
	        {600, 200, 600, 200, 66},           // 200/3 and min above 3/4 of max
	        {600, 1, UINT32_MAX, 600, 3},       // minimum below 3
	        {4, 200, UINT32_MAX, 4, 4},         // small maximum: both equal
	        {2, 200, UINT32_MAX, 4, 4},         // raised to 4
	        {5000, 200, UINT32_MAX, 1800, 200}, // lowered to 1800
	        {600, 450, UINT32_MAX, 600, 450},   // exactly 3/4 stays
	        {600, 451, UINT32_MAX, 600, 200},
	        {8, 7, UINT32_MAX, 8, 8}, // above 3/4 with maximum below 9
	        {600, 200, 6, 4, 4},      // a lifetime of 6 s
	        {-5, 200, UINT32_MAX, 4, 4},
	};
	for (auto &c : cases) {
		interface i = make(c.maxi, c.mini, -1);
		ra_intervals iv = router_intervals(&i, c.minvalid);
		EXPECT_EQ(iv.maxival, c.want_max) << c.maxi << "/" << c.mini << "/" << c.minvalid;
		EXPECT_EQ(iv.minival, c.want_min) << c.maxi << "/" << c.mini << "/" << c.minvalid;
	}
}

TEST(RouterDelay, RangesAndCap)
{
	ra_intervals equal = {4, 4};
	ra_intervals wide = {600, 200};
	uint32_t rnds[] = {0, 1, 499, 500, 0x7fffffff, 0x80000000u, 0xffffffffu, 123456789};
	for (uint32_t r : rnds) {
		uint32_t d = router_next_delay(&equal, r, 5);
		EXPECT_GE(d, 4000u);
		EXPECT_LE(d, 4499u);
		d = router_next_delay(&wide, r, 5);
		EXPECT_GE(d, 200000u);
		EXPECT_LT(d, 600000u);
		// The first two advertisements come at most 16 s apart.
		EXPECT_LE(router_next_delay(&wide, r, 0), 16000u);
		EXPECT_LE(router_next_delay(&wide, r, 1), 16000u);
	}
	// INT32_MIN's absolute value is 2^31, not an overflow.
	EXPECT_EQ(router_next_delay(&wide, 0x80000000u, 5), 2147483648u % 400000u + 200000u);
}

TEST(RouterLifetime, Table)
{
	struct {
		int lifetime;
		uint32_t maxival, want;
	} cases[] = {{-1, 600, 1800}, {1, 600, 600},     {20000, 600, 9000},
	             {0, 600, 0},     {1000, 600, 1000}, {-1, 1800, 5400}};
	for (auto &c : cases) {
		interface i = make(600, 200, c.lifetime);
		EXPECT_EQ(router_lifetime(&i, c.maxival), c.want) << c.lifetime;
	}
}

TEST(RouterSolicitation, Validation)
{
	in6_addr unspec = {}, ll, global;
	inet_pton(AF_INET6, "fe80::1", &ll);
	inet_pton(AF_INET6, "2001:db8::1", &global);
	const uint8_t rs[] = {133, 0, 0, 0, 0, 0, 0, 0};
	const uint8_t rs_slla[] = {133, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 1};
	const uint8_t rs_zero_len[] = {133, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 1};
	const uint8_t rs_overrun[] = {133, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 0, 0, 0, 0, 1};
	const uint8_t rs_trailing[] = {133, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 1, 9};
	const uint8_t rs_code[] = {133, 1, 0, 0, 0, 0, 0, 0};
	uint8_t ra[16] = {134};
	struct {
		const uint8_t *d;
		size_t len;
		const in6_addr *src;
		bool ok;
	} cases[] = {
	        {rs, sizeof(rs), &ll, true},
	        {rs, sizeof(rs), &unspec, true},
	        {rs_slla, sizeof(rs_slla), &ll, true},
	        {rs_slla, sizeof(rs_slla), &unspec, false}, // from :: with a link-layer address
	        {rs_zero_len, sizeof(rs_zero_len), &ll, false},
	        {rs_overrun, sizeof(rs_overrun), &ll, false},
	        {rs_trailing, sizeof(rs_trailing), &ll, false},
	        {rs_code, sizeof(rs_code), &ll, false},
	        {rs, 7, &ll, false},
	        {ra, sizeof(ra), &ll, true},
	        {ra, sizeof(ra), &global, false}, // an RA must come from a link-local address
	        {ra, 12, &ll, false},
	};
	int n = 0;
	for (auto &c : cases)
		EXPECT_EQ(router_rs_valid(c.d, c.len, c.src), c.ok) << "case " << n++;
}

TEST(Bits, CompareAndCopy)
{
	uint8_t a[4] = {0xff, 0xf0, 0, 0}, b[4] = {0xff, 0xff, 0, 0};
	EXPECT_EQ(telsid_bmemcmp(a, b, 12), 0);
	EXPECT_NE(telsid_bmemcmp(a, b, 13), 0);
	uint8_t d[4] = {0, 0x0f, 0xaa, 0};
	telsid_bmemcpy(d, b, 12);
	EXPECT_EQ(d[0], 0xff);
	EXPECT_EQ(d[1], 0xff); // top nibble copied, low nibble kept
	EXPECT_EQ(d[2], 0xaa);
}
