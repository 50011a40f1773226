// Security words, the encryption of hostapd files and supplicant STATUS
// replies, the supplicant's scan table and scan-result elements.
#include "crypto_text.h"
#include "format.h"
#include "nl80211.h"
#include "wext.h"

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{

TEST(Words, KeyManagementAndCiphers)
{
	struct {
		const char *text;
		uint8_t def, version, suites;
	} km[] = {
	        {"WPA-PSK WPA-EAP", 1, 1, POLVEX_KMGMT_PSK | POLVEX_KMGMT_8021x},
	        {"PSK", 0, 0, POLVEX_KMGMT_PSK},
	        {"SAE", 2, 4, POLVEX_KMGMT_SAE},
	        {"PSK+SAE", 2, 6, POLVEX_KMGMT_PSK | POLVEX_KMGMT_SAE},
	        {"EAP-SUITE-B-192", 2, 4, POLVEX_KMGMT_8021x},
	        {"PSK-SHA256", 2, 2, POLVEX_KMGMT_PSK},
	        {"IEEE 802.1X/EAP", 1, 1, POLVEX_KMGMT_8021x},
	        {"OWE", 0, 4, POLVEX_KMGMT_OWE},
	        {"PSKX SAEY", 2, 0, 0}, // a word must end at a delimiter
	        {"", 2, 0, 0},
	};
	for (auto &c : km) {
		uint8_t v = 0, s = 0;
		polvex_text_kmgmt(c.text, c.def, &v, &s);
		EXPECT_EQ(v, c.version) << c.text;
		EXPECT_EQ(s, c.suites) << c.text;
	}
	struct {
		const char *text;
		uint16_t ciphers;
	} ci[] = {
	        {"CCMP TKIP", POLVEX_CIPHER_CCMP | POLVEX_CIPHER_TKIP},
	        {"WEP-104", POLVEX_CIPHER_WEP104},
	        {"WEP-40", POLVEX_CIPHER_WEP40},
	        {"GCMP-256", POLVEX_CIPHER_GCMP},
	        {"NONE", POLVEX_CIPHER_NONE},
	        {"CCMPX", 0},
	};
	for (auto &c : ci) {
		uint16_t v = 0;
		polvex_text_ciphers(c.text, &v);
		EXPECT_EQ(v, c.ciphers) << c.text;
	}
	const char *wep[][2] = {{"", "0"},
	                        {"abcde", "2"},
	                        {"0123456789", "2"},
	                        {"abcdefghijklm", "32"},
	                        {"0123456789abcdef0123456789", "32"},
	                        {"abcdef", "0"}};
	for (auto &w : wep)
		EXPECT_EQ(polvex_wep_key_cipher(w[0]), atoi(w[1])) << w[0];
}

std::string hostapd_encryption(const std::string &body, polvex_crypto_entry *c)
{
	char path[] = "/tmp/polvex-hostapd.XXXXXX";
	int fd = mkstemp(path);
	std::string text = "driver=nl80211\ninterface=wlan0\n" + body + "bss=wlan0-1\nwpa=1\n";
	EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
	close(fd);
	char wpa[2], kmgmt[64], pairwise[16], algs[2], wep[4][27];
	hostapd_key keys[] = {{"wpa", wpa, sizeof(wpa)},
	                      {"wpa_key_mgmt", kmgmt, sizeof(kmgmt)},
	                      {"wpa_pairwise", pairwise, sizeof(pairwise)},
	                      {"auth_algs", algs, sizeof(algs)},
	                      {"wep_key0", wep[0], sizeof(wep[0])},
	                      {"wep_key1", wep[1], sizeof(wep[1])},
	                      {"wep_key2", wep[2], sizeof(wep[2])},
	                      {"wep_key3", wep[3], sizeof(wep[3])}};
	memset(c, 0, sizeof(*c));
	int hits = nl_hostapd_read_file(path, "wlan0", keys, 8);
	unlink(path);
	if (!polvex_crypto_from_hostapd(c, keys, hits))
		return "failed";
	return format_encryption(c);
}

TEST(Encryption, FromTheHostapdFile)
{
	struct {
		const char *body;
		const char *text;
	} cases[] = {
	        {"auth_algs=1\n", "none"},
	        {"auth_algs=1\nwep_key0=abcde\n", "WEP Open System (WEP-40)"},
	        {"auth_algs=3\nwep_key1=0123456789abc\n", "WEP Open/Shared (WEP-104)"},
	        {"auth_algs=3\nwep_key1=\"abcde\"\n", "none"}, // hex only: 7 is no length
	        {"auth_algs=2\nwep_key3=0123456789abcdef0123456789\n", "WEP Shared Auth (WEP-104)"},
	        {"wpa=2\nwpa_key_mgmt=WPA-PSK\nwpa_pairwise=CCMP\n", "WPA2 PSK (CCMP)"},
	        {"wpa=2\nwpa_key_mgmt=WPA-PSK SAE\nwpa_pairwise=CCMP\n",
	         "mixed WPA2/WPA3 PSK/SAE (CCMP)"},
	        {"wpa=2\nwpa_key_mgmt=SAE\nwpa_pairwise=CCMP\n", "WPA3 SAE (CCMP)"},
	        {"wpa=3\nwpa_key_mgmt=WPA-PSK\nwpa_pairwise=TKIP CCMP\n",
	         "mixed WPA/WPA2 PSK (TKIP, CCMP)"},
	        {"wpa=2\nwpa_key_mgmt=WPA-EAP\nwpa_pairwise=CCMP\n", "WPA2 802.1X (CCMP)"},
	        {"wpa=2\nwpa_key_mgmt=OWE\nwpa_pairwise=CCMP\n", "WPA3 OWE (CCMP)"},
	        {"ssid=x\n", "failed"},
	};
	for (auto &c : cases) {
		polvex_crypto_entry e;
		EXPECT_EQ(hostapd_encryption(c.body, &e), c.text) << c.body;
	}
	// the edge case in numbers: wpa=2, PSK and SAE
	polvex_crypto_entry e;
	hostapd_encryption("wpa=2\nwpa_key_mgmt=WPA-PSK SAE\nwpa_pairwise=CCMP\n", &e);
	EXPECT_EQ(e.enabled, 1);
	EXPECT_EQ(e.wpa_version, 6);
	EXPECT_EQ(e.auth_suites, POLVEX_KMGMT_PSK | POLVEX_KMGMT_SAE);
	EXPECT_EQ(e.pair_ciphers, POLVEX_CIPHER_CCMP);
	EXPECT_EQ(e.group_ciphers, POLVEX_CIPHER_CCMP);
}

TEST(Encryption, FromTheSupplicantStatus)
{
	struct {
		const char *pairwise, *group, *kmgmt, *mode, *text;
		uint8_t enabled, version;
	} cases[] = {
	        {"NONE", "NONE", "NONE", "station", "none", 0, 0},
	        {"WEP-104", "WEP-104", "NONE", "station", "WEP Open/Shared (WEP-104)", 1, 0},
	        {"CCMP", "CCMP", "WPA2-PSK", "station", "WPA2 PSK (CCMP)", 1, 2},
	        {"CCMP", "CCMP", "PSK", "station", "none", 0, 0},
	        {"CCMP", "TKIP", "WPA-PSK", "station", "WPA PSK (TKIP, CCMP)", 1, 1},
	        {"CCMP", "CCMP", "SAE", "station", "WPA3 SAE (CCMP)", 1, 4},
	        {"CCMP", "CCMP", "WPA2/IEEE 802.1X/EAP", "station", "WPA2 802.1X (CCMP)", 1, 2},
	        {"", "", "UNKNOWN", "mesh", "WPA3 SAE (CCMP)", 1, 4},
	        {"GCMP", "GCMP", "OWE", "station", "WPA3 OWE (GCMP)", 1, 4},
	};
	for (auto &c : cases) {
		polvex_crypto_entry e = {};
		polvex_crypto_from_status(&e, c.pairwise, c.group, c.kmgmt, c.mode);
		EXPECT_STREQ(format_encryption(&e), c.text) << c.kmgmt << " " << c.pairwise;
		EXPECT_EQ(e.enabled, c.enabled) << c.kmgmt;
		EXPECT_EQ(e.wpa_version, c.version) << c.kmgmt;
	}
	char a[16], b[4];
	polvex_status_key keys[] = {{"key_mgmt", a, sizeof(a)}, {"mode", b, sizeof(b)}};
	EXPECT_EQ(polvex_parse_status("wpa_state=COMPLETED\nkey_mgmt=WPA2-PSK-SHA256-LONGER\n"
	                              "mode=station\nkey_mgmt_x=1",
	                              keys, 2),
	          2);
	EXPECT_STREQ(a, "WPA2-PSK-SHA256");
	EXPECT_STREQ(b, "sta");
}

TEST(SupplicantScan, TableLinesEscapesAndFlags)
{
	const char *text =
	        "bssid / frequency / signal level / flags / ssid\n"
	        "02:00:00:00:01:01\t2412\t-50\t[WPA2-PSK-CCMP][ESS]\thome\n"
	        "02:00:00:00:01:02\t2437\t-120\t[WEP][ESS]\ta\\x41b\n"
	        "02:00:00:00:01:03\t5180\t-30\t[MESH]\tq\\n\\t\\e\\\\\\xZZr\n"
	        "02:00:00:00:01:04\t2462\t-70\t[IBSS]\n"
	        "02:00:00:00:01:05\t2462\n"
	        "zz:00:00:00:01:06\t2462\t-70\t[ESS]\tbad\n"
	        "02:00:00:00:01:07\t5500\t40\t[WPA-PSK-TKIP][WPA2-PSK+SAE-CCMP][WPS]\t\n";
	polvex_scanlist_entry e[8];
	ASSERT_EQ(polvex_parse_scan_results(text, e, 8), 5);
	EXPECT_STREQ(e[0].ssid, "home");
	EXPECT_EQ(e[0].mac[5], 1);
	EXPECT_EQ(e[0].channel, 1);
	EXPECT_EQ(e[0].mode, POLVEX_OPMODE_MASTER);
	EXPECT_EQ(int8_t(e[0].signal), -50);
	EXPECT_EQ(e[0].quality, 60);
	EXPECT_STREQ(format_encryption(&e[0].crypto), "WPA2 PSK (CCMP)");
	EXPECT_STREQ(e[1].ssid, "aAb");
	EXPECT_EQ(e[1].quality, 0);
	EXPECT_STREQ(format_encryption(&e[1].crypto), "WEP Open/Shared (WEP-40, WEP-104)");
	EXPECT_STREQ(e[2].ssid, "q\n\t\x1b\\r");
	EXPECT_EQ(e[2].mode, POLVEX_OPMODE_MESHPOINT);
	EXPECT_EQ(e[2].quality, 70);
	EXPECT_EQ(e[3].mode, POLVEX_OPMODE_ADHOC);
	EXPECT_STREQ(e[3].ssid, "");
	EXPECT_EQ(e[4].mac[5], 7);
	EXPECT_EQ(e[4].quality, 40);
	EXPECT_STREQ(format_encryption(&e[4].crypto), "mixed WPA/WPA2/WPA3 PSK/SAE (TKIP, CCMP)");
	// the writer stops at the caller's count
	EXPECT_EQ(polvex_parse_scan_results(text, e, 2), 2);
	char ssid[33];
	polvex_unescape_ssid("0123456789abcdef0123456789abcdefXYZ", ssid);
	EXPECT_STREQ(ssid, "0123456789abcdef0123456789abcdef");
	polvex_unescape_ssid("end\\", ssid);
	EXPECT_STREQ(ssid, "end");
	polvex_unescape_ssid("\\x4", ssid);
	EXPECT_STREQ(ssid, "");
}

TEST(ScanElements, SsidRsnWpaHtVht)
{
	const uint8_t ies[] = {
	        0,   4,  'n',  'e',  't',  '1', // SSID
	        114, 3,  'm',  'e',  's',       // mesh ID: SSID set
	        61,  3,  6,    0x01, 0x04,      // HT: above, 40 MHz
	        192, 3,  1,    42,   0,         // VHT 80 MHz
	        48,  2,  1,    0,               // RSN version only
	        221, 3,  0x00, 0x50, 0xf2,      // too short for WPA
	        0,   40,                        // runs past the end
	};
	polvex_scanlist_entry e = {};
	nl_bss_elements(&e, ies, sizeof(ies));
	EXPECT_STREQ(e.ssid, "net1");
	EXPECT_EQ(e.ht_chan_info.primary_chan, 6);
	EXPECT_EQ(e.ht_chan_info.secondary_chan_off, 1);
	EXPECT_EQ(e.ht_chan_info.chan_width, 1);
	EXPECT_EQ(e.vht_chan_info.chan_width, 1);
	EXPECT_EQ(e.vht_chan_info.center_chan_1, 42);
	EXPECT_EQ(e.crypto.pair_ciphers, POLVEX_CIPHER_CCMP);
	EXPECT_EQ(e.crypto.auth_suites, POLVEX_KMGMT_8021x);
	EXPECT_EQ(e.crypto.wpa_version, 0);
	const uint8_t wpa[] = {221, 22, 0x00, 0x50, 0xf2, 1, 1, 0, 0x00, 0x50, 0xf2, 2,
	                       1,   0,  0x00, 0x50, 0xf2, 2, 1, 0, 0x00, 0x50, 0xf2, 2};
	polvex_scanlist_entry w = {};
	nl_bss_elements(&w, wpa, sizeof(wpa));
	w.crypto.enabled = 1; // the privacy bit of the capability sets it
	EXPECT_STREQ(format_encryption(&w.crypto), "WPA PSK (TKIP)");
}

std::vector<uint8_t> seed(const char *name)
{
	std::ifstream f(std::string(getenv("TEST_DATA")) + "/fuzz/wext_seeds/" + name,
	                std::ios::binary);
	std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)),
	                       std::istreambuf_iterator<char>());
	return std::vector<uint8_t>(d.begin() + 1, d.end()); // the version byte of the fuzz input
}

TEST(WextStream, BothLayoutsCutsAndBounds)
{
	const wext_range_freq freqs[] = {{2412e6, 1}, {2437e6, 6}};
	static char out[POLVEX_BUFSIZE];
	const int es = int(sizeof(polvex_scanlist_entry));
	for (auto [name, version] : {std::pair{"v22", 22}, std::pair{"v18", 18}}) {
		std::vector<uint8_t> s = seed(name);
		ASSERT_FALSE(s.empty()) << name;
		ASSERT_EQ(wext_parse_stream(s.data(), s.size(), version, freqs, 2, 70, out,
		                            sizeof(out)),
		          2 * es)
		        << name;
		auto *e = reinterpret_cast<polvex_scanlist_entry *>(out);
		EXPECT_EQ(e[1].mac[5], 1);
		EXPECT_STREQ(e[0].ssid, "net0");
		EXPECT_EQ(e[0].mode, POLVEX_OPMODE_MASTER);
		EXPECT_EQ(e[0].channel, 6);
		EXPECT_EQ(e[0].quality, 50);
		EXPECT_EQ(int8_t(e[0].signal), -60);
		EXPECT_EQ(e[0].quality_max, 70);
		EXPECT_STREQ(format_encryption(&e[0].crypto), "WPA2 PSK (CCMP)");
		// the other layout reads other bytes: never more than the stream
		int other = version == 22 ? 18 : 22;
		EXPECT_LE(wext_parse_stream(s.data(), s.size(), other, freqs, 2, 70, out,
		                            sizeof(out)),
		          2 * es);
		// a cut inside the second cell drops it, the first stays
		EXPECT_EQ(wext_parse_stream(s.data(), s.size() - 3, version, freqs, 2, 70, out,
		                            sizeof(out)),
		          es);
		// room for one entry: the parse ends there
		EXPECT_EQ(wext_parse_stream(s.data(), s.size(), version, freqs, 2, 70, out, es + 1),
		          es);
	}
	// an SSID whose token count exceeds the bytes present is ignored, the
	// cell stays; events before the first address are dropped
	const uint8_t odd[] = {8,  0, 0x07, 0x8B, 3,  0, 0, 0, // mode, no cell yet
	                       20, 0, 0x15, 0x8B, 1,  0, 2, 0, 0,   0,  0, 9, 0, 0, // address
	                       0,  0, 0,    0,    0,  0,                            //
	                       10, 0, 0x1B, 0x8B, 40, 0, 1, 0, 'a', 'b'};
	ASSERT_EQ(wext_parse_stream(odd, sizeof(odd), 22, freqs, 2, 70, out, sizeof(out)), es);
	auto *e = reinterpret_cast<polvex_scanlist_entry *>(out);
	EXPECT_EQ(e->mac[5], 9);
	EXPECT_STREQ(e->ssid, "");
	EXPECT_EQ(e->mode, POLVEX_OPMODE_UNKNOWN);
}

nl_msg *station_msg(int rate_attr, bool vht)
{
	nl_msg *m = nlmsg_alloc();
	genlmsg_put(m, 0, 0, 0x20, 0, 0, NL80211_CMD_NEW_STATION, 0);
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 0x42};
	nla_put(m, NL80211_ATTR_MAC, 6, mac);
	nlattr *si = nla_nest_start(m, NL80211_ATTR_STA_INFO);
	nla_put_u8(m, NL80211_STA_INFO_SIGNAL, uint8_t(-48));
	nla_put_u32(m, NL80211_STA_INFO_RX_PACKETS, 1234);
	nla_put_u32(m, NL80211_STA_INFO_EXPECTED_THROUGHPUT, 150000);
	nla_put_u64(m, NL80211_STA_INFO_T_OFFSET, 1ull << 40);
	nla_put_u8(m, NL80211_STA_INFO_PLINK_STATE, 4);
	nla_put_u32(m, NL80211_STA_INFO_LOCAL_PM, 2);
	nla_put_u32(m, NL80211_STA_INFO_PEER_PM, 9);
	nl80211_sta_flag_update f = {};
	f.mask = (1u << NL80211_STA_FLAG_AUTHORIZED) | (1u << NL80211_STA_FLAG_WME);
	f.set = (1u << NL80211_STA_FLAG_AUTHORIZED) | (1u << NL80211_STA_FLAG_MFP);
	nla_put(m, NL80211_STA_INFO_STA_FLAGS, sizeof(f), &f);
	nlattr *r = nla_nest_start(m, rate_attr);
	nla_put_u16(m, NL80211_RATE_INFO_BITRATE, 100);
	nla_put_u32(m, NL80211_RATE_INFO_BITRATE32, 8667);
	if (vht) {
		nla_put_u8(m, NL80211_RATE_INFO_VHT_MCS, 9);
		nla_put_u8(m, NL80211_RATE_INFO_VHT_NSS, 2);
		nla_put_flag(m, NL80211_RATE_INFO_80_MHZ_WIDTH);
		nla_put_flag(m, NL80211_RATE_INFO_SHORT_GI);
	} else {
		nla_put_u8(m, NL80211_RATE_INFO_MCS, 7);
		nla_put_flag(m, NL80211_RATE_INFO_40_MHZ_WIDTH);
	}
	nla_nest_end(m, r);
	nla_nest_end(m, si);
	return m;
}

TEST(Stations, EveryFieldOfAStationDump)
{
	static char buf[POLVEX_BUFSIZE];
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	nl_msg *m = station_msg(NL80211_STA_INFO_RX_BITRATE, true);
	nl_assoc_cb(m, &l);
	nlmsg_free(m);
	m = station_msg(NL80211_STA_INFO_TX_BITRATE, false);
	nl_assoc_cb(m, &l);
	ASSERT_EQ(l.len, 2 * int(sizeof(polvex_assoclist_entry)));
	auto *e = reinterpret_cast<polvex_assoclist_entry *>(buf);
	EXPECT_EQ(e->mac[5], 0x42);
	EXPECT_EQ(e->signal, -48);
	EXPECT_EQ(e->rx_packets, 1234u);
	EXPECT_EQ(e->thr, 150000u);
	EXPECT_EQ(e->t_offset, 1ull << 40);
	EXPECT_STREQ(e->plink_state, "ESTAB");
	EXPECT_STREQ(e->local_ps, "LIGHT SLEEP");
	EXPECT_STREQ(e->peer_ps, "UNKNOWN");
	EXPECT_STREQ(e->nonpeer_ps, "");
	EXPECT_TRUE(e->is_authorized);
	EXPECT_FALSE(e->is_wme); // in the mask, not set
	EXPECT_FALSE(e->is_mfp); // set, not in the mask
	EXPECT_EQ(e->rx_rate.rate, 866700u);
	EXPECT_TRUE(e->rx_rate.is_vht);
	EXPECT_EQ(e->rx_rate.mcs, 9);
	EXPECT_EQ(e->rx_rate.nss, 2);
	EXPECT_EQ(e->rx_rate.mhz, 80);
	EXPECT_TRUE(e->rx_rate.is_short_gi);
	EXPECT_FALSE(e->rx_rate.is_40mhz);
	EXPECT_EQ(e->tx_rate.rate, 0u);
	EXPECT_TRUE(e[1].tx_rate.is_ht);
	EXPECT_EQ(e[1].tx_rate.mcs, 7);
	EXPECT_TRUE(e[1].tx_rate.is_40mhz);
	// the list stops where the caller's buffer does: 146 entries
	for (int k = 0; k < 200; k++)
		nl_assoc_cb(m, &l);
	nlmsg_free(m);
	EXPECT_EQ(l.len / int(sizeof(polvex_assoclist_entry)), 146);
}

} // namespace
