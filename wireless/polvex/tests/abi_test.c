/* The binary interface as callers compiled elsewhere see it: record
 * layouts, the order of the one-bit flags, the name tables, and the
 * library loaded by file pattern with its three names looked up. */
#include <polvex.h>

#include <dlfcn.h>
#include <glob.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define AT(type, field, off) _Static_assert(offsetof(struct type, field) == (off), #type "." #field)
#define SIZE(type, n) _Static_assert(sizeof(struct type) == (n), #type)

AT(polvex_rate_entry, rate, 0);
AT(polvex_rate_entry, mcs, 4);
AT(polvex_rate_entry, he_gi, 6);
AT(polvex_rate_entry, he_dcm, 7);
AT(polvex_rate_entry, mhz, 8);
AT(polvex_rate_entry, nss, 9);
SIZE(polvex_rate_entry, 12);

AT(polvex_assoclist_entry, signal, 6);
AT(polvex_assoclist_entry, signal_avg, 7);
AT(polvex_assoclist_entry, noise, 8);
AT(polvex_assoclist_entry, inactive, 12);
AT(polvex_assoclist_entry, connected_time, 16);
AT(polvex_assoclist_entry, rx_packets, 20);
AT(polvex_assoclist_entry, tx_packets, 24);
AT(polvex_assoclist_entry, rx_drop_misc, 32);
AT(polvex_assoclist_entry, rx_rate, 40);
AT(polvex_assoclist_entry, tx_rate, 52);
AT(polvex_assoclist_entry, rx_bytes, 64);
AT(polvex_assoclist_entry, tx_failed, 76);
AT(polvex_assoclist_entry, t_offset, 80);
AT(polvex_assoclist_entry, thr, 92);
AT(polvex_assoclist_entry, llid, 96);
AT(polvex_assoclist_entry, plid, 98);
AT(polvex_assoclist_entry, plink_state, 100);
AT(polvex_assoclist_entry, local_ps, 116);
AT(polvex_assoclist_entry, peer_ps, 132);
AT(polvex_assoclist_entry, nonpeer_ps, 148);
SIZE(polvex_assoclist_entry, 168);

SIZE(polvex_txpwrlist_entry, 4);
AT(polvex_txpwrlist_entry, mw, 2);

AT(polvex_crypto_entry, group_ciphers, 2);
AT(polvex_crypto_entry, pair_ciphers, 4);
AT(polvex_crypto_entry, auth_suites, 6);
AT(polvex_crypto_entry, auth_algs, 7);
SIZE(polvex_crypto_entry, 8);

AT(polvex_scanlist_entry, ssid, 6);
AT(polvex_scanlist_entry, mode, 40);
AT(polvex_scanlist_entry, channel, 44);
AT(polvex_scanlist_entry, signal, 45);
AT(polvex_scanlist_entry, quality, 46);
AT(polvex_scanlist_entry, quality_max, 47);
AT(polvex_scanlist_entry, crypto, 48);
AT(polvex_scanlist_entry, ht_chan_info, 56);
AT(polvex_scanlist_entry, vht_chan_info, 59);
SIZE(polvex_scanlist_entry, 64);
_Static_assert(sizeof(enum polvex_opmode) == 4, "opmode is a 32-bit enumeration");

AT(polvex_freqlist_entry, mhz, 4);
AT(polvex_freqlist_entry, restricted, 8);
AT(polvex_freqlist_entry, flags, 12);
SIZE(polvex_freqlist_entry, 16);

AT(polvex_country_entry, ccode, 2);
SIZE(polvex_country_entry, 6);

AT(polvex_survey_entry, busy_time, 8);
AT(polvex_survey_entry, txtime, 32);
AT(polvex_survey_entry, mhz, 40);
AT(polvex_survey_entry, noise, 44);
SIZE(polvex_survey_entry, 48);

SIZE(polvex_hardware_id, 8);
AT(polvex_hardware_entry, device_name, 64);
AT(polvex_hardware_entry, vendor_id, 128);
AT(polvex_hardware_entry, subsystem_device_id, 134);
AT(polvex_hardware_entry, txpower_offset, 136);
AT(polvex_hardware_entry, frequency_offset, 138);
SIZE(polvex_hardware_entry, 140);

AT(polvex_iso3166_entry, name, 2);
SIZE(polvex_iso3166_entry, 30);

AT(polvex_ops, probe, 1 * sizeof(void *));
AT(polvex_ops, htmode, 18 * sizeof(void *));
AT(polvex_ops, ssid, 19 * sizeof(void *));
AT(polvex_ops, hardware_id, 22 * sizeof(void *));
AT(polvex_ops, assoclist, 26 * sizeof(void *));
AT(polvex_ops, survey, 31 * sizeof(void *));
AT(polvex_ops, lookup_phy, 32 * sizeof(void *));
AT(polvex_ops, close, 34 * sizeof(void *));
SIZE(polvex_ops, 35 * sizeof(void *));

static int failed;

#define CHECK(cond)                                                                                \
	do {                                                                                       \
		if (!(cond)) {                                                                     \
			fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                 \
			failed = 1;                                                                \
		}                                                                                  \
	} while (0)

/* the byte holding a record's flags, as the other side reads it */
static unsigned char byte_at(const void *rec, size_t off)
{
	unsigned char b;
	memcpy(&b, (const char *)rec + off, 1);
	return b;
}

static void flag_order(void)
{
	struct polvex_rate_entry r;
	memset(&r, 0, sizeof(r));
	r.is_40mhz = 1;
	CHECK(byte_at(&r, 5) == 0x80);
	memset(&r, 0, sizeof(r));
	r.is_he = 1;
	CHECK(byte_at(&r, 5) == 0x08);
	memset(&r, 0, sizeof(r));
	r.is_ht = 1;
	CHECK(byte_at(&r, 5) == 0x20);

	struct polvex_assoclist_entry a;
	memset(&a, 0, sizeof(a));
	a.is_authorized = 1;
	CHECK(byte_at(&a, 88) == 0x80);
	memset(&a, 0, sizeof(a));
	a.is_tdls = 1;
	CHECK(byte_at(&a, 88) == 0x04);
	memset(&a, 0, sizeof(a));
	a.is_wme = 1;
	a.is_mfp = 1;
	CHECK(byte_at(&a, 88) == 0x18);
}

static void name_tables(void)
{
	CHECK(!strcmp(POLVEX_OPMODE_NAMES[5], "Master (VLAN)"));
	CHECK(!strcmp(POLVEX_OPMODE_NAMES[9], "P2P Go"));
	CHECK(!strcmp(POLVEX_CIPHER_NAMES[7], "CKIP"));
	CHECK(POLVEX_CIPHER_NAMES[8] == NULL);
	CHECK(!strcmp(POLVEX_KMGMT_NAMES[2], "PSK"));
	CHECK(POLVEX_KMGMT_NAMES[3] == NULL && POLVEX_KMGMT_NAMES[4] == NULL);
	CHECK(!strcmp(POLVEX_AUTH_NAMES[1], "SHARED"));
	CHECK(!strcmp(POLVEX_HTMODE_NAMES[5], "VHT80+80"));
	CHECK(!strcmp(POLVEX_HTMODE_NAMES[12], "HE160"));

	int n = 0;
	unsigned prev = 0;
	for (const struct polvex_iso3166_entry *e = POLVEX_ISO3166_NAMES; e->iso3166; e++, n++) {
		CHECK(n == 0 || e->iso3166 > prev);
		CHECK(memchr(e->name, 0, sizeof(e->name)) != NULL);
		prev = e->iso3166;
	}
	CHECK(n == 247);
	CHECK(POLVEX_ISO3166_NAMES[0].iso3166 == ('0' << 8 | '0'));
	CHECK(!strcmp(POLVEX_ISO3166_NAMES[0].name, "World"));
	CHECK(POLVEX_ISO3166_NAMES[246].iso3166 == ('Z' << 8 | 'W'));
	const struct polvex_iso3166_entry *e = POLVEX_ISO3166_NAMES;
	while (e->iso3166 && e->iso3166 != ('C' << 8 | 'I'))
		e++;
	CHECK(!strcmp(e->name, "Cote d'Ivoire"));
}

static void selection(void)
{
	CHECK(polvex_backend_by_name("nl80211") == &nl80211_ops);
	CHECK(polvex_backend_by_name("wext") == &wext_ops);
	CHECK(polvex_backend_by_name("NL80211") == NULL);
	CHECK(!strcmp(nl80211_ops.name, "nl80211") && !strcmp(wext_ops.name, "wext"));
	CHECK(wext_ops.htmode == NULL && wext_ops.survey == NULL);
	CHECK(wext_ops.lookup_phy == NULL && wext_ops.phy_path == NULL);
	CHECK(nl80211_ops.lookup_phy != NULL && nl80211_ops.close != NULL);
}

/* As the web plug-in and the bandwidth sampler load it. */
static void load_by_pattern(const char *root)
{
	char pattern[4096];
	snprintf(pattern, sizeof(pattern), "%s/usr/lib/libpolvex.so*", root);
	glob_t g;
	CHECK(glob(pattern, 0, NULL, &g) == 0 && g.gl_pathc >= 1);
	if (failed)
		return;
	void *lib = dlopen(g.gl_pathv[0], RTLD_NOW | RTLD_LOCAL);
	CHECK(lib != NULL);
	globfree(&g);
	if (!lib)
		return;
	const struct polvex_ops *(*backend)(const char *) =
	        (const struct polvex_ops *(*)(const char *))dlsym(lib, "polvex_backend");
	void (*finish)(void) = (void (*)(void))dlsym(lib, "polvex_finish");
	void (*close_fn)(void) = (void (*)(void))dlsym(lib, "polvex_close");
	CHECK(backend && finish && close_fn);
	/* names inside the library stay hidden */
	CHECK(dlsym(lib, "polvex_freq2channel") == NULL);
	CHECK(dlsym(lib, "nl_request") == NULL);
	if (backend && finish && close_fn) {
		CHECK(backend("polvex-test-none") == NULL);
		finish();
		close_fn();
	}
	dlclose(lib);
}

int main(int argc, char **argv)
{
	flag_order();
	name_tables();
	selection();
	if (argc > 1)
		load_by_pattern(argv[1]);
	polvex_finish();
	if (!failed)
		printf("ok\n");
	return failed;
}
