/*
 * libpolvex: what wireless interfaces and radios are doing, answered by a
 * backend (nl80211 or wireless extensions). The record layouts are shared
 * with callers that load the library at run time: field order, widths and
 * signedness must not change. Operations return 0 on success and -1 (or a
 * negative errno) on failure; the library prints nothing. Units: dBm, MHz,
 * kbit/s.
 */
#ifndef POLVEX_H
#define POLVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

#define POLVEX_BUFSIZE 24576
#define POLVEX_ESSID_MAX_SIZE 32

/* Flags of one byte, the first in the most significant bit, whatever the
 * compiler's order of allocation. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define POLVEX_MSB_FIRST 1
#else
#define POLVEX_MSB_FIRST 0
#endif

enum polvex_opmode {
	POLVEX_OPMODE_UNKNOWN = 0,
	POLVEX_OPMODE_MASTER = 1,
	POLVEX_OPMODE_ADHOC = 2,
	POLVEX_OPMODE_CLIENT = 3,
	POLVEX_OPMODE_MONITOR = 4,
	POLVEX_OPMODE_AP_VLAN = 5,
	POLVEX_OPMODE_WDS = 6,
	POLVEX_OPMODE_MESHPOINT = 7,
	POLVEX_OPMODE_P2P_CLIENT = 8,
	POLVEX_OPMODE_P2P_GO = 9,
};

/* cipher bits */
#define POLVEX_CIPHER_NONE (1 << 0)
#define POLVEX_CIPHER_WEP40 (1 << 1)
#define POLVEX_CIPHER_TKIP (1 << 2)
#define POLVEX_CIPHER_WRAP (1 << 3)
#define POLVEX_CIPHER_CCMP (1 << 4)
#define POLVEX_CIPHER_WEP104 (1 << 5)
#define POLVEX_CIPHER_AESOCB (1 << 6)
#define POLVEX_CIPHER_CKIP (1 << 7)
#define POLVEX_CIPHER_GCMP (1 << 8)
#define POLVEX_CIPHER_COUNT 9

/* key management bits */
#define POLVEX_KMGMT_NONE (1 << 0)
#define POLVEX_KMGMT_8021x (1 << 1)
#define POLVEX_KMGMT_PSK (1 << 2)
#define POLVEX_KMGMT_SAE (1 << 3)
#define POLVEX_KMGMT_OWE (1 << 4)
#define POLVEX_KMGMT_COUNT 5

/* authentication algorithm bits */
#define POLVEX_AUTH_OPEN (1 << 0)
#define POLVEX_AUTH_SHARED (1 << 1)
#define POLVEX_AUTH_COUNT 2

/* hardware mode bits */
#define POLVEX_80211_A (1 << 0)
#define POLVEX_80211_B (1 << 1)
#define POLVEX_80211_G (1 << 2)
#define POLVEX_80211_N (1 << 3)
#define POLVEX_80211_AC (1 << 4)
#define POLVEX_80211_AD (1 << 5)
#define POLVEX_80211_AX (1 << 6)

/* HT mode bits */
#define POLVEX_HTMODE_HT20 (1 << 0)
#define POLVEX_HTMODE_HT40 (1 << 1)
#define POLVEX_HTMODE_VHT20 (1 << 2)
#define POLVEX_HTMODE_VHT40 (1 << 3)
#define POLVEX_HTMODE_VHT80 (1 << 4)
#define POLVEX_HTMODE_VHT80_80 (1 << 5)
#define POLVEX_HTMODE_VHT160 (1 << 6)
#define POLVEX_HTMODE_NOHT (1 << 7)
#define POLVEX_HTMODE_HE20 (1 << 8)
#define POLVEX_HTMODE_HE40 (1 << 9)
#define POLVEX_HTMODE_HE80 (1 << 10)
#define POLVEX_HTMODE_HE80_80 (1 << 11)
#define POLVEX_HTMODE_HE160 (1 << 12)
#define POLVEX_HTMODE_COUNT 13

/* freqlist flags */
#define POLVEX_FREQ_NO_10MHZ (1 << 0)
#define POLVEX_FREQ_NO_20MHZ (1 << 1)
#define POLVEX_FREQ_NO_HT40PLUS (1 << 2)
#define POLVEX_FREQ_NO_HT40MINUS (1 << 3)
#define POLVEX_FREQ_NO_80MHZ (1 << 4)
#define POLVEX_FREQ_NO_160MHZ (1 << 5)

struct polvex_rate_entry {
	uint32_t rate;
	int8_t mcs;
#if POLVEX_MSB_FIRST
	uint8_t is_40mhz : 1;
	uint8_t is_short_gi : 1;
	uint8_t is_ht : 1;
	uint8_t is_vht : 1;
	uint8_t is_he : 1;
	uint8_t : 3;
#else
	uint8_t : 3;
	uint8_t is_he : 1;
	uint8_t is_vht : 1;
	uint8_t is_ht : 1;
	uint8_t is_short_gi : 1;
	uint8_t is_40mhz : 1;
#endif
	uint8_t he_gi;
	uint8_t he_dcm;
	uint8_t mhz;
	uint8_t nss;
};

struct polvex_assoclist_entry {
	uint8_t mac[6];
	int8_t signal;
	int8_t signal_avg;
	int8_t noise;
	uint32_t inactive;
	uint32_t connected_time;
	uint32_t rx_packets;
	uint32_t tx_packets;
	uint64_t rx_drop_misc;
	struct polvex_rate_entry rx_rate;
	struct polvex_rate_entry tx_rate;
	uint32_t rx_bytes;
	uint32_t tx_bytes;
	uint32_t tx_retries;
	uint32_t tx_failed;
	uint64_t t_offset;
#if POLVEX_MSB_FIRST
	uint8_t is_authorized : 1;
	uint8_t is_authenticated : 1;
	uint8_t is_preamble_short : 1;
	uint8_t is_wme : 1;
	uint8_t is_mfp : 1;
	uint8_t is_tdls : 1;
	uint8_t : 2;
#else
	uint8_t : 2;
	uint8_t is_tdls : 1;
	uint8_t is_mfp : 1;
	uint8_t is_wme : 1;
	uint8_t is_preamble_short : 1;
	uint8_t is_authenticated : 1;
	uint8_t is_authorized : 1;
#endif
	uint32_t thr;
	uint16_t llid;
	uint16_t plid;
	char plink_state[16];
	char local_ps[16];
	char peer_ps[16];
	char nonpeer_ps[16];
};

struct polvex_txpwrlist_entry {
	uint8_t dbm;
	uint16_t mw;
};

struct polvex_crypto_entry {
	uint8_t enabled;
	uint8_t wpa_version;
	uint16_t group_ciphers;
	uint16_t pair_ciphers;
	uint8_t auth_suites;
	uint8_t auth_algs;
};

struct polvex_scanlist_ht_chan_entry {
	uint8_t primary_chan;
	uint8_t secondary_chan_off;
	uint8_t chan_width;
};

struct polvex_scanlist_vht_chan_entry {
	uint8_t chan_width;
	uint8_t center_chan_1;
	uint8_t center_chan_2;
};

struct polvex_scanlist_entry {
	uint8_t mac[6];
	char ssid[POLVEX_ESSID_MAX_SIZE + 1];
	enum polvex_opmode mode;
	uint8_t channel;
	uint8_t signal;
	uint8_t quality;
	uint8_t quality_max;
	struct polvex_crypto_entry crypto;
	struct polvex_scanlist_ht_chan_entry ht_chan_info;
	struct polvex_scanlist_vht_chan_entry vht_chan_info;
};

struct polvex_freqlist_entry {
	uint8_t channel;
	uint32_t mhz;
	uint8_t restricted;
	uint32_t flags;
};

struct polvex_country_entry {
	uint16_t iso3166;
	char ccode[4];
};

struct polvex_survey_entry {
	uint64_t active_time;
	uint64_t busy_time;
	uint64_t busy_time_ext;
	uint64_t rxtime;
	uint64_t txtime;
	uint32_t mhz;
	int8_t noise;
};

struct polvex_hardware_id {
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subsystem_vendor_id;
	uint16_t subsystem_device_id;
};

struct polvex_hardware_entry {
	char vendor_name[64];
	char device_name[64];
	uint16_t vendor_id;
	uint16_t device_id;
	uint16_t subsystem_vendor_id;
	uint16_t subsystem_device_id;
	int16_t txpower_offset;
	int16_t frequency_offset;
};

struct polvex_iso3166_entry {
	uint16_t iso3166;
	char name[28];
};

struct polvex_ops {
	const char *name;
	int (*probe)(const char *ifname);
	int (*mode)(const char *ifname, int *buf);
	int (*channel)(const char *ifname, int *buf);
	int (*center_chan1)(const char *ifname, int *buf);
	int (*center_chan2)(const char *ifname, int *buf);
	int (*frequency)(const char *ifname, int *buf);
	int (*frequency_offset)(const char *ifname, int *buf);
	int (*txpower)(const char *ifname, int *buf);
	int (*txpower_offset)(const char *ifname, int *buf);
	int (*bitrate)(const char *ifname, int *buf);
	int (*signal)(const char *ifname, int *buf);
	int (*noise)(const char *ifname, int *buf);
	int (*quality)(const char *ifname, int *buf);
	int (*quality_max)(const char *ifname, int *buf);
	int (*mbssid_support)(const char *ifname, int *buf);
	int (*hwmodelist)(const char *ifname, int *buf);
	int (*htmodelist)(const char *ifname, int *buf);
	int (*htmode)(const char *ifname, int *buf);
	int (*ssid)(const char *ifname, char *buf);
	int (*bssid)(const char *ifname, char *buf);
	int (*country)(const char *ifname, char *buf);
	int (*hardware_id)(const char *ifname, struct polvex_hardware_id *id);
	int (*hardware_name)(const char *ifname, char *buf);
	int (*encryption)(const char *ifname, struct polvex_crypto_entry *c);
	int (*phyname)(const char *ifname, char *buf);
	int (*assoclist)(const char *ifname, char *buf, int *len);
	int (*txpwrlist)(const char *ifname, char *buf, int *len);
	int (*scanlist)(const char *ifname, char *buf, int *len);
	int (*freqlist)(const char *ifname, char *buf, int *len);
	int (*countrylist)(const char *ifname, char *buf, int *len);
	int (*survey)(const char *ifname, char *buf, int *len);
	int (*lookup_phy)(const char *section, char *buf);
	int (*phy_path)(const char *phyname, const char **path);
	void (*close)(void);
};

extern const struct polvex_ops nl80211_ops;
extern const struct polvex_ops wext_ops;
/* The wireless-extensions scan, also reachable as wext_ops.scanlist. */
int wext_get_scanlist(const char *ifname, char *buf, int *len);

extern const char *const POLVEX_OPMODE_NAMES[10];
extern const char *const POLVEX_CIPHER_NAMES[POLVEX_CIPHER_COUNT];
extern const char *const POLVEX_KMGMT_NAMES[POLVEX_KMGMT_COUNT];
extern const char *const POLVEX_AUTH_NAMES[POLVEX_AUTH_COUNT];
extern const char *const POLVEX_HTMODE_NAMES[POLVEX_HTMODE_COUNT];
/* 247 rows in code order, then a row with code 0 */
extern const struct polvex_iso3166_entry POLVEX_ISO3166_NAMES[];

struct dalk_context;
struct dalk_section;
/* The store context of radio section look-ups; null until the first. */
extern struct dalk_context *dalk_ctx;

const struct polvex_ops *polvex_backend(const char *ifname);
const struct polvex_ops *polvex_backend_by_name(const char *name);
const char *polvex_type(const char *ifname);
void polvex_finish(void);
void polvex_close(void);

int polvex_ioctl(int cmd, void *request);
int polvex_dbm2mw(int dbm);
int polvex_mw2dbm(int mw);
int polvex_ifup(const char *ifname);
int polvex_ifdown(const char *ifname);
int polvex_ifmac(const char *ifname);

struct polvex_hardware_entry *polvex_hardware(struct polvex_hardware_id *id);
int polvex_hardware_id_from_mtd(struct polvex_hardware_id *id);

void polvex_parse_rsn(struct polvex_crypto_entry *c, uint8_t *data, uint8_t len,
                      uint16_t default_cipher, uint8_t default_auth);

struct dalk_section *polvex_dalk_get_radio(const char *name, const char *type);
void polvex_dalk_free(void);
/* The string option `field` of the wireless interface in the network daemon's
 * status, copied into buf (at most len - 1 bytes, terminated). 0 when the
 * bus answered, also without the option; -1 without bus or object. */
int polvex_vesk_query(const char *ifname, const char *field, char *buf, size_t len);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
