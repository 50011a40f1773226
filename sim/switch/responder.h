// Answers to the requests a process sends to the switch family, as the
// kernel would: replies, the end of a dump, acknowledgements and errors
// (the interface is responder.h; the family has no multicast groups).
#pragma once

#include "../genl/responder.h"

// The family id the stand-in answers under; above the ids the kernel hands
// out on a host like this one.
constexpr uint16_t SIM_SWITCH_FAMILY = 0x3ff0;
