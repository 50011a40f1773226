// Received RS/RA messages: validation and the relay's rewriting of a
// received advertisement, on an interface record without sockets.
#include "telsid.h"

#include <cstring>
#include <netinet/in.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		config_init();
		init = true;
	}
	if (size < 1 || size > 8192)
		return 0;
	static uint8_t buf[8192];
	memcpy(buf, data + 1, size - 1);
	sockaddr_in6 from = {};
	from.sin6_family = AF_INET6;
	from.sin6_addr.s6_addr[0] = (data[0] & 1) ? 0xfe : 0;
	from.sin6_addr.s6_addr[1] = (data[0] & 1) ? 0x80 : 0;
	router_rs_valid(buf, size - 1, &from.sin6_addr);
	// A relaying master with no slaves: only parsing, nothing is sent.
	interface iface = {};
	iface.name = "fuzz";
	iface.ifname = const_cast<char *>("lo");
	iface.ra = MODE_RELAY;
	iface.master = (data[0] & 2) != 0;
	iface.router_event.uloop.fd = -1;
	router_handle_dgram(&from, buf, size - 1, &iface, nullptr);
	return 0;
}
