// RSN and WPA information elements: ciphers and key management suites.
#include "internal.h"

#include <cstring>

namespace
{

const uint8_t ieee_oui[3] = {0x00, 0x0f, 0xac};
const uint8_t ms_oui[3] = {0x00, 0x50, 0xf2};

bool known_oui(const uint8_t *s)
{
	return !memcmp(s, ieee_oui, 3) || !memcmp(s, ms_oui, 3);
}

uint16_t cipher_of(uint8_t type)
{
	switch (type) {
	case 0:
		return POLVEX_CIPHER_NONE;
	case 1:
		return POLVEX_CIPHER_WEP40;
	case 2:
		return POLVEX_CIPHER_TKIP;
	case 4:
		return POLVEX_CIPHER_CCMP;
	case 5:
		return POLVEX_CIPHER_WEP104;
	case 8:
		return POLVEX_CIPHER_GCMP;
	default:
		return 0;
	}
}

} // namespace

extern "C" POLVEX_API void polvex_parse_rsn(struct polvex_crypto_entry *c, uint8_t *data,
                                            uint8_t len, uint16_t default_cipher,
                                            uint8_t default_auth)
{
	// an element shorter than its version carries nothing past it
	size_t left = len >= 2 ? len - 2u : 0;
	const uint8_t *d = data + (len >= 2 ? 2 : len);

	if (left < 4) {
		c->group_ciphers |= default_cipher;
		c->pair_ciphers |= default_cipher;
		c->auth_suites |= default_auth;
		return;
	}
	uint8_t ver = !memcmp(d, ms_oui, 3) ? 1 : !memcmp(d, ieee_oui, 3) ? 2 : 0;
	if (known_oui(d))
		c->group_ciphers |= cipher_of(d[3]);
	d += 4;
	left -= 4;

	if (left < 2) {
		c->pair_ciphers |= default_cipher;
		c->auth_suites |= default_auth;
		return;
	}
	size_t count = size_t(d[0] | (d[1] << 8));
	if (2 + 4 * count > left)
		return;
	for (size_t k = 0; k < count; k++) {
		const uint8_t *s = d + 2 + 4 * k;
		if (known_oui(s))
			c->pair_ciphers |= cipher_of(s[3]);
	}
	d += 2 + 4 * count;
	left -= 2 + 4 * count;

	if (left < 2) {
		c->auth_suites |= default_auth;
		return;
	}
	count = size_t(d[0] | (d[1] << 8));
	if (2 + 4 * count > left)
		return;
	for (size_t k = 0; k < count; k++) {
		const uint8_t *s = d + 2 + 4 * k;
		if (!known_oui(s))
			continue;
		switch (s[3]) {
		case 1:
			c->wpa_version |= ver;
			c->auth_suites |= POLVEX_KMGMT_8021x;
			break;
		case 2:
			c->wpa_version |= ver;
			c->auth_suites |= POLVEX_KMGMT_PSK;
			break;
		case 8:
			c->wpa_version |= 4;
			c->auth_suites |= POLVEX_KMGMT_SAE;
			break;
		case 11:
		case 12:
			c->wpa_version |= 4;
			c->auth_suites |= POLVEX_KMGMT_8021x;
			break;
		case 18:
			c->wpa_version |= 4;
			c->auth_suites |= POLVEX_KMGMT_OWE;
			break;
		}
	}
}
