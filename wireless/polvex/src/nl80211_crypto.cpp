// The security of the network an interface joins (from the supplicant)
// or serves (from the hostapd configuration).
#include "nl80211.h"
#include "wpa_ctrl.h"

#include <cstdlib>
#include <cstring>

void polvex_crypto_from_status(polvex_crypto_entry *c, const char *pairwise, const char *group,
                               const char *kmgmt, const char *mode)
{
	if (!strcmp(kmgmt, "NONE")) {
		polvex_text_ciphers(pairwise, &c->pair_ciphers);
		polvex_text_ciphers(group, &c->group_ciphers);
		if (c->pair_ciphers >= 2) {
			c->enabled = 1;
			c->auth_suites = POLVEX_KMGMT_NONE;
			c->auth_algs = POLVEX_AUTH_OPEN | POLVEX_AUTH_SHARED;
		} else {
			c->pair_ciphers = c->group_ciphers = 0;
		}
		return;
	}
	if (!strcmp(mode, "mesh") && !strcmp(kmgmt, "UNKNOWN")) {
		c->enabled = 1;
		c->wpa_version = 4;
		c->pair_ciphers = c->group_ciphers = POLVEX_CIPHER_CCMP;
		c->auth_suites = POLVEX_KMGMT_SAE;
		return;
	}
	polvex_text_ciphers(pairwise, &c->pair_ciphers);
	polvex_text_ciphers(group, &c->group_ciphers);
	if (!strncmp(kmgmt, "WPA2-", 5) || !strncmp(kmgmt, "WPA2/", 5))
		polvex_text_kmgmt(kmgmt + 5, 2, &c->wpa_version, &c->auth_suites);
	else if (!strncmp(kmgmt, "WPA-", 4))
		polvex_text_kmgmt(kmgmt + 4, 1, &c->wpa_version, &c->auth_suites);
	else
		polvex_text_kmgmt(kmgmt, 0, &c->wpa_version, &c->auth_suites);
	c->enabled = c->wpa_version && c->auth_suites;
}

namespace
{

bool from_supplicant(const char *ifname, polvex_crypto_entry *c)
{
	char pairwise[16], group[16], kmgmt[64], mode[16];
	polvex_status_key keys[] = {{"pairwise_cipher", pairwise, sizeof(pairwise)},
	                            {"group_cipher", group, sizeof(group)},
	                            {"key_mgmt", kmgmt, sizeof(kmgmt)},
	                            {"mode", mode, sizeof(mode)}};
	if (wpa_ctrl_status(ifname, keys, 4) < 1)
		return false;
	polvex_crypto_from_status(c, pairwise, group, kmgmt, mode);
	return true;
}

} // namespace

bool polvex_crypto_from_hostapd(polvex_crypto_entry *c, hostapd_key *keys, int hits)
{
	if (hits < 1)
		return false;
	const char *wpa = keys[0].buf, *kmgmt = keys[1].buf, *pairwise = keys[2].buf,
	           *algs = keys[3].buf;
	c->wpa_version = 0;
	if (*kmgmt) {
		char copy[64];
		polvex_copy(copy, sizeof(copy), kmgmt);
		uint8_t def = uint8_t(atoi(wpa));
		char *save = nullptr;
		for (char *t = strtok_r(copy, " \t", &save); t; t = strtok_r(nullptr, " \t", &save))
			polvex_text_kmgmt(!strncmp(t, "WPA-", 4) ? t + 4 : t, def, &c->wpa_version,
			                  &c->auth_suites);
		c->enabled = c->wpa_version != 0;
	}
	if (*pairwise)
		polvex_text_ciphers(pairwise, &c->pair_ciphers);
	if (*algs) {
		switch (atoi(algs)) {
		case 1:
			c->auth_algs |= POLVEX_AUTH_OPEN;
			break;
		case 2:
			c->auth_algs |= POLVEX_AUTH_SHARED;
			break;
		case 3:
			c->auth_algs |= POLVEX_AUTH_OPEN | POLVEX_AUTH_SHARED;
			break;
		}
		for (int k = 4; k < 8; k++)
			c->pair_ciphers |= polvex_wep_key_cipher(keys[k].buf);
		c->enabled = c->auth_algs && c->pair_ciphers;
	}
	c->group_ciphers = c->pair_ciphers;
	return true;
}

int nl80211_encryption(const char *ifname, polvex_crypto_entry *c)
{
	if (from_supplicant(ifname, c))
		return 0;
	char wpa[2], kmgmt[64], pairwise[16], algs[2], wep[4][27];
	hostapd_key keys[] = {{"wpa", wpa, sizeof(wpa)},
	                      {"wpa_key_mgmt", kmgmt, sizeof(kmgmt)},
	                      {"wpa_pairwise", pairwise, sizeof(pairwise)},
	                      {"auth_algs", algs, sizeof(algs)},
	                      {"wep_key0", wep[0], sizeof(wep[0])},
	                      {"wep_key1", wep[1], sizeof(wep[1])},
	                      {"wep_key2", wep[2], sizeof(wep[2])},
	                      {"wep_key3", wep[3], sizeof(wep[3])}};
	for (hostapd_key &k : keys)
		k.buf[0] = 0;
	if (polvex_crypto_from_hostapd(c, keys, nl_hostapd_read(ifname, keys, 8)))
		return 0;
	int mode;
	if (!nl80211_ops.mode(ifname, &mode) &&
	    (mode == POLVEX_OPMODE_ADHOC || mode == POLVEX_OPMODE_MESHPOINT)) {
		c->enabled = 0;
		return 0;
	}
	return -1;
}
