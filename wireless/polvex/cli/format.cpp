// Text forms of the library's values.
#include "format.h"

#include <cstdio>
#include <cstring>

const char *format_channel(int ch)
{
	static char buf[16];
	if (ch <= 0)
		return "unknown";
	snprintf(buf, sizeof(buf), "%d", ch);
	return buf;
}

const char *format_frequency(int mhz)
{
	static char buf[16];
	if (mhz <= 0)
		return "unknown";
	snprintf(buf, sizeof(buf), "%.3f GHz", double(mhz) / 1000.0);
	return buf;
}

const char *format_signal(int dbm)
{
	static char buf[16];
	if (!dbm)
		return "unknown";
	snprintf(buf, sizeof(buf), "%d dBm", dbm);
	return buf;
}

const char *format_rate(int kbit)
{
	static char buf[32];
	if (kbit <= 0)
		return "unknown";
	snprintf(buf, sizeof(buf), "%d.%d MBit/s", kbit / 1000, (kbit % 1000) / 100);
	return buf;
}

const char *format_mac(const uint8_t *mac)
{
	static char buf[18];
	snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
	         mac[4], mac[5]);
	return buf;
}

const char *format_ciphers(int ciphers)
{
	static char buf[128];
	static const struct {
		int bit;
		const char *text;
	} order[] = {
	        {POLVEX_CIPHER_WEP40, "WEP-40, "},   {POLVEX_CIPHER_WEP104, "WEP-104, "},
	        {POLVEX_CIPHER_TKIP, "TKIP, "},      {POLVEX_CIPHER_CCMP, "CCMP, "},
	        {POLVEX_CIPHER_GCMP, "GCMP, "},      {POLVEX_CIPHER_WRAP, "WRAP, "},
	        {POLVEX_CIPHER_AESOCB, "AES-OCB, "}, {POLVEX_CIPHER_CKIP, "CKIP, "},
	};
	buf[0] = 0;
	for (const auto &o : order)
		if (ciphers & o.bit)
			strcat(buf, o.text);
	if ((ciphers & POLVEX_CIPHER_NONE) || !ciphers)
		strcat(buf, "NONE, ");
	buf[strlen(buf) - 2] = 0;
	return buf;
}

namespace
{

const char *kmgmt_list(int suites)
{
	static char buf[64];
	buf[0] = 0;
	if (suites & POLVEX_KMGMT_PSK)
		strcat(buf, "PSK/");
	if (suites & POLVEX_KMGMT_8021x)
		strcat(buf, "802.1X/");
	if (suites & POLVEX_KMGMT_SAE)
		strcat(buf, "SAE/");
	if (suites & POLVEX_KMGMT_OWE)
		strcat(buf, "OWE/");
	if ((suites & POLVEX_KMGMT_NONE) || !suites)
		strcat(buf, "NONE/");
	buf[strlen(buf) - 1] = 0;
	return buf;
}

} // namespace

const char *format_encryption(const polvex_crypto_entry *c)
{
	static char buf[512];
	if (!c)
		return "unknown";
	if (!c->enabled)
		return "none";
	if (c->auth_algs && !c->wpa_version) {
		const char *ciphers = format_ciphers(c->pair_ciphers);
		if ((c->auth_algs & POLVEX_AUTH_OPEN) && (c->auth_algs & POLVEX_AUTH_SHARED))
			snprintf(buf, sizeof(buf), "WEP Open/Shared (%s)", ciphers);
		else if (c->auth_algs & POLVEX_AUTH_OPEN)
			snprintf(buf, sizeof(buf), "WEP Open System (%s)", ciphers);
		else
			snprintf(buf, sizeof(buf), "WEP Shared Auth (%s)", ciphers);
		return buf;
	}
	if (c->wpa_version) {
		char versions[64] = "";
		int v = c->wpa_version & 7;
		if (v & (v - 1))
			strcat(versions, "mixed ");
		if (v & 1)
			strcat(versions, "WPA/");
		if (v & 2)
			strcat(versions, "WPA2/");
		if (v & 4)
			strcat(versions, "WPA3/");
		size_t n = strlen(versions);
		if (n && versions[n - 1] == '/')
			versions[n - 1] = 0;
		snprintf(buf, sizeof(buf), "%s %s (%s)", versions, kmgmt_list(c->auth_suites),
		         format_ciphers(c->pair_ciphers | c->group_ciphers));
		return buf;
	}
	return "none";
}

const char *format_hwmodes(int modes)
{
	static char buf[32];
	if (modes <= 0)
		return "unknown";
	snprintf(buf, sizeof(buf), "802.11%s%s%s%s%s%s%s", (modes & POLVEX_80211_A) ? "a" : "",
	         (modes & POLVEX_80211_B) ? "b" : "", (modes & POLVEX_80211_G) ? "g" : "",
	         (modes & POLVEX_80211_N) ? "n" : "", (modes & POLVEX_80211_AC) ? "ac" : "",
	         (modes & POLVEX_80211_AD) ? "ad" : "", (modes & POLVEX_80211_AX) ? "ax" : "");
	return buf;
}
