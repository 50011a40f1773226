// Security words of the hostapd and wpa_supplicant texts, and the
// supplicant's scan result table.
#pragma once

#include "internal.h"

// Key management words of `text` into the version set and suites; a word
// without a version of its own adds `default_version`.
void polvex_text_kmgmt(const char *text, uint8_t default_version, uint8_t *version,
                       uint8_t *suites);
// Cipher words of `text` into the cipher set.
void polvex_text_ciphers(const char *text, uint16_t *ciphers);
// The cipher of a WEP key by its length (0: none).
uint16_t polvex_wep_key_cipher(const char *key);
// An SSID with the supplicant's escapes undone into out (at most 32 bytes,
// terminated; out holds 33).
void polvex_unescape_ssid(const char *in, char *out);
// The supplicant's scan result table into entries; the count written.
int polvex_parse_scan_results(const char *text, polvex_scanlist_entry *out, int max);
// The STATUS reply's values for the keys; the number of hits.
struct polvex_status_key {
	const char *key;
	char *buf;
	size_t size;
};
int polvex_parse_status(const char *reply, polvex_status_key *keys, int n);
// The crypto record of the supplicant's STATUS values.
void polvex_crypto_from_status(polvex_crypto_entry *c, const char *pairwise, const char *group,
                               const char *kmgmt, const char *mode);
