// The nl80211 backend's own services: the generic netlink connection and
// requests, the radio mapping, the hostapd file reader and the reply
// parsers (exposed for the tests and the fuzz target).
#pragma once

#include "internal.h"

#include <netlink/attr.h>
#include <netlink/msg.h>

// Highest attribute numbers parsed, whatever the installed header knows.
constexpr int NL_ATTR_MAX = 225;
constexpr int NL_BAND_MAX = 9;
constexpr int NL_BAND_IFTYPE_MAX = 6;
constexpr int NL_FREQ_MAX = 17;
constexpr int NL_SURVEY_MAX = 9;
constexpr int NL_STA_MAX = 31;
constexpr int NL_RATE_MAX = 17;
constexpr int NL_BSS_MAX = 15;
constexpr int NL_COMB_MAX = 7;
constexpr int NL_LIMIT_MAX = 3;

using nl_handler = int (*)(nl_msg *msg, void *arg);

// Sends command `cmd` addressed by `name` (device, phyN, radioN, mon.X)
// and hands every reply to `handler`. 0, or a negative errno.
int nl_request(const char *name, int cmd, int flags, nl_handler handler, void *arg);
// As nl_request, with the flag attribute `flag_attr` added (0: none).
int nl_request_flag(const char *name, int cmd, int flags, int flag_attr, nl_handler handler,
                    void *arg);
// Number of requests sent since the start (for the benchmark).
unsigned long nl_requests_sent();
void nl_close();

// The top-level attributes of a reply; false when they do not parse.
bool nl_parse(nl_msg *msg, nlattr **tb);

int polvex_freq2channel(int freq);

// Radio mapping.
const char *nl_phy_of(const char *name);    // radio name of a device/radio, or null
const char *nl_ifname_of(const char *name); // lowest-index device of phyN/radioN, or null
const char *nl_phy_path(const char *phy);   // device path of a radio, or null
int nl_phy_index_by_path(const char *path);
int nl_phy_index_by_mac(const char *mac);
int nl_phy_index_by_section(const char *section);
// The name requests for an interface go to: a radio's device when it has one.
const char *nl_request_name(const char *name);

// hostapd file: keys in, values out; the number of values found.
struct hostapd_key {
	const char *key;
	char *buf;
	size_t size;
};
int nl_hostapd_read(const char *ifname, hostapd_key *keys, int n);
// The same for a given file and interface (tests).
int nl_hostapd_read_file(const char *path, const char *ifname, hostapd_key *keys, int n);
int nl_hostapd_frequency(const char *hw_mode, const char *channel);

// Reply parsers.
struct nl_capa {
	bool done;
	int hw;
	int ht;
	uint8_t bands;
	uint16_t ht_capa;
	uint32_t vht_capa;
	uint8_t he_phy[11];
};
int nl_capa_cb(nl_msg *msg, void *arg);
void nl_capa_eval(const nl_capa *c, int *hw, int *ht);

struct nl_list {
	char *buf;
	int len;  // bytes used
	int size; // POLVEX_BUFSIZE
};
int nl_freqlist_cb(nl_msg *msg, void *arg);
int nl_survey_cb(nl_msg *msg, void *arg);

struct nl_station_avg {
	uint16_t rate;
	int rate_n;
	int8_t signal;
	int signal_n;
};
int nl_station_cb(nl_msg *msg, void *arg);

struct nl_iface_info {
	int iftype;
	int freq;
	int center1;
	int center2;
	int width;
	uint32_t ht_opmode;
	int txpower_mbm;
	bool has_mac;
	uint8_t mac[6];
};
int nl_iface_cb(nl_msg *msg, void *arg);

struct nl_scan_info {
	int freq;
	char ssid[POLVEX_ESSID_MAX_SIZE + 1];
	bool has_bssid;
	uint8_t bssid[6];
};
int nl_scan_cb(nl_msg *msg, void *arg);
int nl_mbssid_cb(nl_msg *msg, void *arg);
int nl_txpwr_cb(nl_msg *msg, void *arg);
struct nl_txpwr {
	int channel;
	int max;
};
int nl_noise_cb(nl_msg *msg, void *arg);
int nl_country_cb(nl_msg *msg, void *arg);
int nl_phyname_cb(nl_msg *msg, void *arg);
int nl_features_cb(nl_msg *msg, void *arg);

// The scan group: joined before a trigger, left after the wait.
int nl_scan_group_join();
void nl_scan_group_leave();
// Waits at most `seconds` for the end of a scan; 0 when it ended.
int nl_scan_wait(int seconds);

// Full parsers of stations and scan results into the list records.
int nl_assoc_cb(nl_msg *msg, void *arg); // arg: nl_list
int nl_bss_cb(nl_msg *msg, void *arg);   // arg: nl_list
// One scan result's information elements into the entry.
void nl_bss_elements(polvex_scanlist_entry *e, const uint8_t *ie, int len);

// The station, encryption and scan operations.
int nl80211_assoclist(const char *ifname, char *buf, int *len);
int nl80211_encryption(const char *ifname, polvex_crypto_entry *c);
int nl80211_scanlist(const char *ifname, char *buf, int *len);
// The crypto record of the hostapd keys wpa, wpa_key_mgmt, wpa_pairwise,
// auth_algs, wep_key0..3 (in this order) with `hits` values found.
bool polvex_crypto_from_hostapd(polvex_crypto_entry *c, hostapd_key *keys, int hits);
// NEW_INTERFACE of `newname` on the radio of `name`; 0 or a negative errno.
int nl_request_new_iface(const char *name, const char *newname, int iftype);
