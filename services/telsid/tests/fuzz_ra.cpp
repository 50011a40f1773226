// Received RS/RA messages: validation and the relay's rewriting of a
// received advertisement, on an interface record without sockets.
#include "telsid.h"

#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		config_init();
		telsid_set_loglevel(LOG_EMERG); // failed sends are expected here
		// Two relaying slaves without sockets: the rewriting of a forwarded
		// advertisement runs, the sends fail.
		static const char *names[] = {"s1", "s2"};
		static in6_addr dns[2] = {
		        {{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53}}},
		        {{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x54}}}};
		for (int i = 0; i < 2; i++) {
			auto *s = static_cast<interface *>(calloc(1, sizeof(interface)));
			s->name = names[i];
			s->avl.key = names[i];
			s->ifname = const_cast<char *>("lo");
			s->ra = MODE_RELAY;
			s->always_rewrite_dns = true;
			s->dns = dns;
			s->dns_cnt = i + 1;
			s->router_event.sloop_rec.fd = -1;
			avl_insert(&interfaces, &s->avl);
		}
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
	iface.router_event.sloop_rec.fd = -1;
	router_handle_dgram(&from, buf, size - 1, &iface, nullptr);
	return 0;
}
