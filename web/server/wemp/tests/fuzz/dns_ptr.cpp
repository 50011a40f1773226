// DNS replies as they might arrive from the network.
#include "dns_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	dns_ptr_reply r;
	if (dns_ptr_parse(data, size, r) && r.host.size() > 253)
		__builtin_trap();
	return 0;
}
