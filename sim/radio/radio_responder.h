// Answers to the requests a process sends to the nl80211 family, as the
// kernel would: replies, the end of a dump, acknowledgements and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct nlmsghdr;

using radio_datagram = std::vector<uint8_t>;

// The family id the stand-in answers under; above the ids the kernel hands
// out and beside the simulated switch's.
constexpr uint16_t SIM_NL80211_FAMILY = 0x3ff1;

// Multicast groups of the family, in the order of their names: config,
// scan, regulatory, mlme, vendor.
constexpr uint32_t SIM_NL80211_CONFIG_GROUP = 0x3ff10;
constexpr uint32_t SIM_NL80211_SCAN_GROUP = 0x3ff11;

struct radio_event {
	uint32_t group;
	radio_datagram msg;
};

// True for a multicast group of the stand-in's family.
bool radio_group(uint32_t group);
// The events raised by the last answers, for the sockets in their groups.
std::vector<radio_event> radio_take_events();

bool radio_wants(const nlmsghdr *nlh, size_t len);
void radio_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<radio_datagram> *out);
