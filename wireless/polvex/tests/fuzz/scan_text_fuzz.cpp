// The supplicant's replies (STATUS, the scan table), security words and
// scan-result elements of any shape: the readers stay inside their input
// and their records, and every SSID ends inside its field.
#include "crypto_text.h"
#include "nl80211.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<char> text(data, data + size);
	text.push_back(0);

	static polvex_scanlist_entry entries[8];
	int n = polvex_parse_scan_results(text.data(), entries, 8);
	if (n < 0 || n > 8)
		__builtin_trap();
	for (int k = 0; k < n; k++)
		if (!memchr(entries[k].ssid, 0, sizeof(entries[k].ssid)))
			__builtin_trap();

	char a[16], b[64], c[2];
	polvex_status_key keys[] = {{"pairwise_cipher", a, sizeof(a)},
	                            {"key_mgmt", b, sizeof(b)},
	                            {"wpa", c, sizeof(c)}};
	a[0] = b[0] = c[0] = 0;
	if (polvex_parse_status(text.data(), keys, 3) &&
	    (!memchr(a, 0, sizeof(a)) || !memchr(b, 0, sizeof(b)) || !memchr(c, 0, sizeof(c))))
		__builtin_trap();
	polvex_crypto_entry e = {};
	polvex_crypto_from_status(&e, text.data(), text.data(), text.data(), text.data());
	uint8_t v = 0, s = 0;
	polvex_text_kmgmt(text.data(), 2, &v, &s);
	char ssid[POLVEX_ESSID_MAX_SIZE + 1];
	polvex_unescape_ssid(text.data(), ssid);

	// the elements in a buffer of exactly their length
	std::vector<uint8_t> ies(data, data + size);
	polvex_scanlist_entry bss = {};
	nl_bss_elements(&bss, ies.data(), int(ies.size()));
	if (!memchr(bss.ssid, 0, sizeof(bss.ssid)))
		__builtin_trap();
	return 0;
}
