// Answers to the requests a process sends to the switch family, as the
// kernel would: replies, the end of a dump, acknowledgements and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct nlmsghdr;

using sim_datagram = std::vector<uint8_t>;

// The family id the stand-in answers under; above the ids the kernel hands
// out on a host like this one.
constexpr uint16_t SIM_SWITCH_FAMILY = 0x3ff0;

// True when the message is one for the stand-in (a look-up of the family
// or a request of the family itself).
bool sim_wants(const nlmsghdr *nlh, size_t len);
// Appends the answers to one message to out. portid is the sender's.
void sim_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<sim_datagram> *out);
