// Kernel event messages against a few interface records: link, address,
// route and neighbour handling must stay inside the buffer.
#include "telsid.h"

#include <cstdlib>
#include <cstring>

static void count_events(unsigned long, struct netevent_handler_info *info)
{
	// Touch what the event carries, as a service would.
	if (info->iface)
		(void)info->iface->name;
}

static netevent_handler handler = {{}, count_events};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool init = false;
	if (!init) {
		config_init();
		netlink_add_netevent_handler(&handler);
		static const char *names[] = {"lan", "wan"};
		for (int i = 0; i < 2; i++) {
			auto *iface = static_cast<interface *>(calloc(1, sizeof(interface)));
			iface->name = names[i];
			iface->avl.key = names[i];
			iface->ifname = strdup(i ? "eth1" : "eth0");
			iface->ifindex = i + 1;
			avl_insert(&interfaces, &iface->avl);
		}
		init = true;
	}
	// Messages need the kernel's alignment.
	auto *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
	if (size)
		memcpy(copy, data, size);
	netlink_handle_msg(copy, size);
	free(copy);
	// A renamed device moves back, so that every run starts alike.
	interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		iface->ifindex = strcmp(iface->name, "lan") ? 2 : 1;
	}
	return 0;
}
