// Reading the security words of hostapd and wpa_supplicant texts.
#include "crypto_text.h"
#include "nl80211.h"

#include <cstdlib>
#include <cstring>
#include <libsarn/hex.h>

namespace
{

struct kmgmt_word {
	const char *word;
	uint8_t version; // 0: the caller's default
	uint8_t suite;
};

// first matching row wins: longer words before their prefixes
const kmgmt_word kmgmt_words[] = {
        {"IEEE 802.1X/EAP", 0, POLVEX_KMGMT_8021x},
        {"EAP-SUITE-B-192", 4, POLVEX_KMGMT_8021x},
        {"EAP-SUITE-B", 4, POLVEX_KMGMT_8021x},
        {"EAP-SHA256", 0, POLVEX_KMGMT_8021x},
        {"PSK-SHA256", 0, POLVEX_KMGMT_PSK},
        {"NONE", 0, POLVEX_KMGMT_NONE},
        {"None", 0, POLVEX_KMGMT_NONE},
        {"PSK", 0, POLVEX_KMGMT_PSK},
        {"EAP", 0, POLVEX_KMGMT_8021x},
        {"SAE", 4, POLVEX_KMGMT_SAE},
        {"OWE", 4, POLVEX_KMGMT_OWE},
};

struct cipher_word {
	const char *word;
	uint16_t cipher;
};

const cipher_word cipher_words[] = {
        {"WEP-104", POLVEX_CIPHER_WEP104}, {"WEP-40", POLVEX_CIPHER_WEP40},
        {"NONE", POLVEX_CIPHER_NONE},      {"TKIP", POLVEX_CIPHER_TKIP},
        {"CCMP", POLVEX_CIPHER_CCMP},      {"GCMP", POLVEX_CIPHER_GCMP},
};

bool delim(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '-' || c == '+' || c == '/';
}

size_t match(const char *p, const char *word)
{
	size_t n = strlen(word);
	return !strncmp(p, word, n) && (!p[n] || delim(p[n])) ? n : 0;
}

// Walks the text: `try_word` answers the length of a word it took at p.
template <typename F> void walk(const char *p, F try_word)
{
	while (p && *p) {
		size_t n = try_word(p);
		if (n) {
			p += n;
		} else {
			while (*p && !delim(*p))
				p++;
		}
		while (*p && delim(*p))
			p++;
	}
}

int clamp_quality(int s)
{
	if (s < -110)
		s = -110;
	if (s > -40)
		s = -40;
	return s + 110;
}

void scan_flags(const char *flags, polvex_scanlist_entry *e)
{
	const char *p = flags;
	while (*p) {
		while (*p == '[' || *p == ']')
			p++;
		const char *end = p;
		while (*end && *end != '[' && *end != ']')
			end++;
		char tok[128];
		size_t n = size_t(end - p) < sizeof(tok) - 1 ? size_t(end - p) : sizeof(tok) - 1;
		memcpy(tok, p, n);
		tok[n] = 0;
		p = end;
		if (!n)
			continue;
		polvex_crypto_entry *c = &e->crypto;
		if (!strcmp(tok, "WEP")) {
			c->enabled = 1;
			c->pair_ciphers = POLVEX_CIPHER_WEP40 | POLVEX_CIPHER_WEP104;
			c->auth_suites = POLVEX_KMGMT_NONE;
			c->auth_algs = POLVEX_AUTH_OPEN | POLVEX_AUTH_SHARED;
			continue;
		}
		char *dash = strchr(tok, '-');
		if (!dash)
			continue;
		*dash = 0;
		uint8_t ver = !strcmp(tok, "WPA2") || !strcmp(tok, "RSN") ? 2
		              : !strcmp(tok, "WPA")                       ? 1
		                                                          : 0;
		if (!ver)
			continue;
		c->enabled = 1;
		polvex_text_kmgmt(dash + 1, ver, &c->wpa_version, &c->auth_suites);
		polvex_text_ciphers(dash + 1, &c->pair_ciphers);
	}
}

} // namespace

void polvex_text_kmgmt(const char *text, uint8_t default_version, uint8_t *version, uint8_t *suites)
{
	walk(text, [&](const char *p) -> size_t {
		for (const kmgmt_word &w : kmgmt_words) {
			size_t n = match(p, w.word);
			if (n) {
				*version |= w.version ? w.version : default_version;
				*suites |= w.suite;
				return n;
			}
		}
		return 0;
	});
}

void polvex_text_ciphers(const char *text, uint16_t *ciphers)
{
	walk(text, [&](const char *p) -> size_t {
		for (const cipher_word &w : cipher_words) {
			size_t n = match(p, w.word);
			if (n) {
				*ciphers |= w.cipher;
				return n;
			}
		}
		return 0;
	});
}

uint16_t polvex_wep_key_cipher(const char *key)
{
	size_t n = strlen(key);
	if (n == 5 || n == 10)
		return POLVEX_CIPHER_WEP40;
	if (n == 13 || n == 26)
		return POLVEX_CIPHER_WEP104;
	return 0;
}

void polvex_unescape_ssid(const char *in, char *out)
{
	size_t o = 0;
	for (const char *p = in; *p && o < POLVEX_ESSID_MAX_SIZE;) {
		if (*p != '\\') {
			out[o++] = *p++;
			continue;
		}
		p++;
		switch (*p) {
		case 0:
			break;
		case 'n':
			out[o++] = '\n';
			p++;
			break;
		case 'r':
			out[o++] = '\r';
			p++;
			break;
		case 't':
			out[o++] = '\t';
			p++;
			break;
		case 'e':
			out[o++] = 27;
			p++;
			break;
		case 'x': {
			int hi = p[1] ? hex_digit_value(p[1]) : -1;
			int lo = hi >= 0 && p[2] ? hex_digit_value(p[2]) : -1;
			if (hi >= 0 && lo >= 0)
				out[o++] = char(hi * 16 + lo);
			// the escape and its two digits go, valid or not
			for (int k = 0; k < 3 && *p; k++)
				p++;
			break;
		}
		default:
			out[o++] = *p++;
		}
	}
	out[o] = 0;
}

int polvex_parse_scan_results(const char *text, polvex_scanlist_entry *out, int max)
{
	int count = 0;
	const char *line = strchr(text, '\n');
	while (line && *line && count < max) {
		line++;
		const char *end = strchr(line, '\n');
		size_t len = end ? size_t(end - line) : strlen(line);
		char buf[512];
		size_t n = len < sizeof(buf) - 1 ? len : sizeof(buf) - 1;
		memcpy(buf, line, n);
		buf[n] = 0;
		line = end;
		char *f[5] = {};
		char *p = buf;
		int k = 0;
		for (; k < 4 && p; k++) {
			f[k] = p;
			p = strchr(p, '\t');
			if (p)
				*p++ = 0;
		}
		if (!f[3])
			continue;
		f[4] = p;
		if (strlen(f[0]) < 17)
			continue;
		polvex_scanlist_entry *e = &out[count];
		memset(e, 0, sizeof(*e));
		bool bad = false;
		for (int b = 0; b < 6; b++) {
			int hi = hex_digit_value(f[0][b * 3]),
			    lo = hex_digit_value(f[0][b * 3 + 1]);
			if (hi < 0 || lo < 0)
				bad = true;
			e->mac[b] = uint8_t(hi * 16 + lo);
		}
		if (bad)
			continue;
		if (f[4])
			polvex_unescape_ssid(f[4], e->ssid);
		e->mode = strstr(f[3], "[MESH]")   ? POLVEX_OPMODE_MESHPOINT
		          : strstr(f[3], "[IBSS]") ? POLVEX_OPMODE_ADHOC
		                                   : POLVEX_OPMODE_MASTER;
		e->channel = uint8_t(polvex_freq2channel(atoi(f[1])));
		int level = atoi(f[2]);
		e->signal = uint8_t(level);
		e->quality = uint8_t(level < 0 ? clamp_quality(level) : level);
		e->quality_max = 70;
		scan_flags(f[3], e);
		count++;
	}
	return count;
}

int polvex_parse_status(const char *reply, polvex_status_key *keys, int n)
{
	int hits = 0;
	const char *line = reply;
	while (line && *line) {
		const char *end = strchr(line, '\n');
		size_t len = end ? size_t(end - line) : strlen(line);
		const char *eq = static_cast<const char *>(memchr(line, '=', len));
		if (eq) {
			size_t klen = size_t(eq - line);
			for (int k = 0; k < n; k++) {
				if (strlen(keys[k].key) != klen || strncmp(keys[k].key, line, klen))
					continue;
				size_t vlen = len - klen - 1;
				if (vlen > keys[k].size - 1)
					vlen = keys[k].size - 1;
				memcpy(keys[k].buf, eq + 1, vlen);
				keys[k].buf[vlen] = 0;
				hits++;
			}
		}
		line = end ? end + 1 : nullptr;
	}
	return hits;
}
