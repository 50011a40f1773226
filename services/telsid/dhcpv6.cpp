// DHCPv6 server and relay: joins with its own service.
#include "telsid.h"

int dhcpv6_init(void)
{
	return 0;
}

int dhcpv6_setup_interface(struct interface *, bool)
{
	return 0;
}
