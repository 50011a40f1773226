// Information elements and hardware database lines of any shape: the
// parsers read only what they were given.
#include "hardware.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// the element body in a buffer of exactly its length
	size_t n = size > 255 ? 255 : size;
	std::vector<uint8_t> ie(data, data + n);
	polvex_crypto_entry c = {};
	polvex_parse_rsn(&c, ie.data(), uint8_t(n), POLVEX_CIPHER_TKIP, POLVEX_KMGMT_PSK);

	std::vector<char> line(data, data + size);
	line.push_back(0);
	polvex_hardware_entry e;
	if (polvex_hardware_parse(line.data(), &e)) {
		// names always end inside their fields
		if (!memchr(e.vendor_name, 0, sizeof(e.vendor_name)) ||
		    !memchr(e.device_name, 0, sizeof(e.device_name)))
			__builtin_trap();
	}
	return 0;
}
