// Feeds arbitrary advertisements to the RA evaluation.
#include <initializer_list>

#include "ra.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool once;
	if (!once) {
		in6_addr id = {};
		id.s6_addr[15] = 1;
		ra_set_test(&id, false, RA_RDNSS_DEFAULT_LIFETIME, 3);
		once = true;
	}
	in6_addr src = {};
	src.s6_addr[0] = 0xfe;
	src.s6_addr[1] = 0x80;
	src.s6_addr[15] = size ? data[0] % 4 : 0;
	ra_parse(data, size, &src, 255);
	// keep the states bounded across runs
	if (size && data[0] == 0xff)
		for (int s : {STATE_RA_ROUTE, STATE_RA_PREFIX, STATE_RA_DNS, STATE_RA_SEARCH})
			state_clear(s);
	return 0;
}
