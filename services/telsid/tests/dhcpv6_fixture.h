// Set-up shared by the DHCPv6 tests and fuzz target: the daemon's globals
// and interface records that have no sockets.
#pragma once

#include "binding.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>

// Once per process; replies and routes go to the given hooks.
inline void dhcpv6_fixture_init(dhcpv6_send_fn send, dhcpv6_route_fn route)
{
	sloop_init();
	config_init();
	telsid_set_loglevel(LOG_EMERG);
	telsid_ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	telsid_urandom_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	dhcpv6_send = send;
	dhcpv6_setup_route = route;
}

// A record on "lo" with default settings and no addresses yet.
inline interface *dhcpv6_fixture_interface(const char *name, int ifindex, telsid_mode mode)
{
	auto *i = static_cast<interface *>(calloc(1, sizeof(interface)));
	i->name = name;
	i->avl.key = name;
	i->ifname = strdup("lo");
	i->ifindex = ifindex;
	i->router_event.sloop_rec.fd = -1;
	i->dhcpv6_event.sloop_rec.fd = -1;
	i->ndp_event.sloop_rec.fd = -1;
	INIT_LIST_HEAD(&i->ia_assignments);
	INIT_LIST_HEAD(&i->dhcpv4_assignments);
	config_reset_interface(i);
	i->dhcpv6 = mode;
	return i;
}
