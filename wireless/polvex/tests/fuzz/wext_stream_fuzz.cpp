// Wireless-extensions event streams of any shape, in both layouts (with
// and without the pointer field): the reader stays inside the stream and
// stores whole records only, never more than fit.
#include "wext.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	int version = data[0] & 1 ? 18 : 22;
	std::vector<uint8_t> stream(data + 1, data + size);
	const wext_range_freq freqs[] = {{2412e6, 1}, {2437e6, 6}, {5180e6, 36}};
	// room for three entries and a little: the writer must stop at three
	constexpr int room = 3 * int(sizeof(polvex_scanlist_entry)) + 7;
	static char out[room];
	int n = wext_parse_stream(stream.data(), stream.size(), version, freqs, 3, 70, out, room);
	if (n < 0 || n > room || n % int(sizeof(polvex_scanlist_entry)))
		__builtin_trap();
	for (int off = 0; off < n; off += int(sizeof(polvex_scanlist_entry)))
		if (!memchr(reinterpret_cast<polvex_scanlist_entry *>(out + off)->ssid, 0,
		            POLVEX_ESSID_MAX_SIZE + 1))
			__builtin_trap();
	return 0;
}
