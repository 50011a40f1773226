#include <gtest/gtest.h>
#include <string.h>

#include "state.h"

namespace
{

entry make(uint32_t valid, uint32_t preferred, uint8_t len = 64, uint8_t last = 1)
{
	entry e = {};
	e.length = len;
	e.target.s6_addr[0] = 0x20;
	e.target.s6_addr[1] = 0x01;
	e.target.s6_addr[15] = last;
	e.valid = valid;
	e.preferred = preferred;
	return e;
}

entry first(int s)
{
	entry e = {};
	EXPECT_NE(0u, state_entry_next(s, 0, &e, nullptr));
	return e;
}

} // namespace

TEST(State, LimitRefusesAdditions)
{
	state_clear(STATE_DNS);
	uint8_t big[1000] = {};
	EXPECT_TRUE(state_add(STATE_DNS, big, sizeof(big)));
	EXPECT_TRUE(state_add(STATE_DNS, big, 24));
	EXPECT_FALSE(state_add(STATE_DNS, big, 1));
	size_t len;
	state_get(STATE_DNS, &len);
	EXPECT_EQ(1024u, len);
	state_remove(STATE_DNS, 10, 1000);
	state_get(STATE_DNS, &len);
	EXPECT_EQ(24u, len);
	free(state_move(STATE_DNS, &len));
	EXPECT_EQ(24u, len);
	state_get(STATE_DNS, &len);
	EXPECT_EQ(0u, len);
}

TEST(State, MergeRules)
{
	state_clear(STATE_RA_PREFIX);
	EXPECT_FALSE(state_merge(STATE_RA_PREFIX, make(0, 0), nullptr, 0, 0))
	        << "a missing entry with valid 0 is no change";
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(100, 50), nullptr, 0, 3));
	// grew by 1 s within the hold-off: nothing changes
	EXPECT_FALSE(state_merge(STATE_RA_PREFIX, make(101, 51), nullptr, 0, 3));
	EXPECT_EQ(100u, first(STATE_RA_PREFIX).valid);
	// infinite lifetimes are never held off
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(LIFETIME_INFINITE, 51), nullptr, 0, 3));
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(10000, 9000), nullptr, 0, 3));
	// a lower valid lifetime below the safe value is raised to it, 0 included
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(60, 30), nullptr, 7200, 0));
	EXPECT_EQ(7200u, first(STATE_RA_PREFIX).valid);
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(0, 0), nullptr, 7200, 0));
	EXPECT_EQ(1u, state_entry_count(STATE_RA_PREFIX));
	EXPECT_EQ(7200u, first(STATE_RA_PREFIX).valid);
	// without a safe value valid 0 removes the entry
	EXPECT_TRUE(state_merge(STATE_RA_PREFIX, make(0, 0), nullptr, 0, 0));
	EXPECT_EQ(0u, state_entry_count(STATE_RA_PREFIX));
}

TEST(State, SameEntryComparesPrefixBytesAndAux)
{
	state_clear(STATE_RA_SEARCH);
	entry a = make(100, 0, 56, 1), b = make(200, 0, 56, 2); // differ beyond the /56
	EXPECT_TRUE(state_merge(STATE_RA_SEARCH, a, nullptr, 0, 0));
	EXPECT_TRUE(state_merge(STATE_RA_SEARCH, b, nullptr, 0, 0));
	EXPECT_EQ(1u, state_entry_count(STATE_RA_SEARCH));
	entry c = make(100, 0, 0);
	c.auxlen = 5;
	EXPECT_TRUE(
	        state_merge(STATE_RA_SEARCH, c, reinterpret_cast<const uint8_t *>("a.org"), 0, 0));
	EXPECT_TRUE(
	        state_merge(STATE_RA_SEARCH, c, reinterpret_cast<const uint8_t *>("b.org"), 0, 0));
	EXPECT_EQ(3u, state_entry_count(STATE_RA_SEARCH));
	const uint8_t *aux;
	entry e;
	size_t off = state_entry_next(STATE_RA_SEARCH, 0, &e, &aux);
	off = state_entry_next(STATE_RA_SEARCH, off, &e, &aux);
	EXPECT_EQ(0, memcmp(aux, "a.org", 5));
	EXPECT_EQ(0u, off % 4);
}
