// Answers to the requests a process sends to the nl80211 family, as the
// kernel would: replies, the end of a dump, acknowledgements and errors,
// and the events of its multicast groups (the interface is responder.h).
#pragma once

#include "../genl/responder.h"

// The family id the stand-in answers under; above the ids the kernel hands
// out and beside the simulated switch's.
constexpr uint16_t SIM_NL80211_FAMILY = 0x3ff1;

// Multicast groups of the family, in the order of their names: config,
// scan, regulatory, mlme, vendor.
constexpr uint32_t SIM_NL80211_CONFIG_GROUP = 0x3ff10;
constexpr uint32_t SIM_NL80211_SCAN_GROUP = 0x3ff11;
