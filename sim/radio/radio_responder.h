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

bool radio_wants(const nlmsghdr *nlh, size_t len);
void radio_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<radio_datagram> *out);
