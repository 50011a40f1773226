// Neighbour discovery proxy: joins with its own service.
#include "telsid.h"

int ndp_init(void)
{
	return 0;
}

int ndp_setup_interface(struct interface *, bool)
{
	return 0;
}
