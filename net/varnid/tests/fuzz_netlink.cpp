// Fuzz target: link messages of the kernel's link monitor.
#include "varnid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size_t names = 0;
	netlink_parse_links(data, size, [&](const link_event &ev) { names += ev.ifname.size(); });
	return 0;
}
