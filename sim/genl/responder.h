// What a generic-netlink stand-in answers with. The interceptor (one copy
// in each preloaded stand-in library) hands every request on a generic
// netlink socket to these functions; the stand-in defines them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct nlmsghdr;

using sim_datagram = std::vector<uint8_t>;

struct sim_event {
	uint32_t group;
	sim_datagram msg;
};

// True when the message is one for the stand-in (a look-up of its family
// or a request of the family itself).
bool sim_wants(const nlmsghdr *nlh, size_t len);
// Appends the answers to one message to out. portid is the sender's.
void sim_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<sim_datagram> *out);
// The bit (0-31) of a multicast group of the stand-in's family, or -1 for
// a group the kernel owns.
int sim_group_bit(uint32_t group);
// The events raised by the last answers, for the sockets in their groups.
std::vector<sim_event> sim_take_events();
