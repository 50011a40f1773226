// The library's conversions, parsers and readers, and the command's text
// forms, against tables of cases.
#include "format.h"
#include "hardware.h"
#include "nl80211.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string data(const char *name)
{
	return std::string(getenv("TEST_DATA")) + "/fixtures/" + name;
}

TEST(Power, ConversionsRoundAsTheLibraryDoes)
{
	const int dbm2mw[][2] = {{0, 1},    {-5, 1},   {-20, 1},   {1, 1}, {10, 10},
	                         {20, 100}, {23, 199}, {30, 1000}, {3, 1}, {5, 3}};
	for (auto &c : dbm2mw)
		EXPECT_EQ(polvex_dbm2mw(c[0]), c[1]) << c[0] << " dBm";
	const int mw2dbm[][2] = {{0, 0},    {1, 0},    {2, 4},    {10, 10},
	                         {100, 20}, {200, 24}, {1000, 30}};
	for (auto &c : mw2dbm)
		EXPECT_EQ(polvex_mw2dbm(c[0]), c[1]) << c[0] << " mW";
}

TEST(Frequency, ChannelsOfEveryBand)
{
	const int cases[][2] = {{2412, 1},   {2472, 13}, {2484, 14}, {4920, 184}, {5180, 36},
	                        {5955, 191}, {58320, 1}, {60480, 2}, {5825, 165}};
	for (auto &c : cases)
		EXPECT_EQ(polvex_freq2channel(c[0]), c[1]) << c[0];
}

TEST(Frequency, FromTheHostapdModeAndChannel)
{
	struct {
		const char *mode, *channel;
		int mhz;
	} cases[] = {{"a", "184", 4920}, {"a", "36", 5180}, {"g", "15", 0},    {"g", "14", 2484},
	             {"g", "6", 2437},   {"b", "1", 2412},  {"ad", "2", 60480}};
	for (auto &c : cases)
		EXPECT_EQ(nl_hostapd_frequency(c.mode, c.channel), c.mhz) << c.mode << c.channel;
}

TEST(Hostapd, RadioPartBelongsToEveryInterfaceAndSectionsToTheirOwn)
{
	char ssid[33], bssid[19], hw[4], ch[4];
	hostapd_key keys[] = {{"ssid", ssid, sizeof(ssid)},
	                      {"bssid", bssid, sizeof(bssid)},
	                      {"hw_mode", hw, sizeof(hw)},
	                      {"channel", ch, sizeof(ch)}};
	std::string f = data("hostapd-phy0.conf");
	EXPECT_EQ(nl_hostapd_read_file(f.c_str(), "wlan0", keys, 4), 5);
	EXPECT_STREQ(ssid, "Vantrel");
	EXPECT_STREQ(bssid, "00:03:7f:12:34:56");
	EXPECT_STREQ(hw, "g");
	EXPECT_STREQ(ch, "6");
	EXPECT_EQ(nl_hostapd_read_file(f.c_str(), "wlan0-1", keys, 2), 3);
	EXPECT_STREQ(ssid, "Guest");
	EXPECT_EQ(nl_hostapd_read_file(f.c_str(), "wlan9", keys, 2), 1);
	EXPECT_STREQ(ssid, "radio-wide");
	EXPECT_STREQ(bssid, "");
}

TEST(Hostapd, OverlongLineIsNotReadAsTheNextLine)
{
	char path[] = "/tmp/polvex-hostapd-XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	std::string text = "ssid=first\n";
	// the tail of this line, past the reader's buffer, looks like a setting
	text += "wpa_passphrase=" + std::string(120, 'x') + "ssid=tail\n";
	text += "channel=11\n";
	ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
	close(fd);
	char ssid[33], ch[4];
	hostapd_key keys[] = {{"ssid", ssid, sizeof(ssid)}, {"channel", ch, sizeof(ch)}};
	EXPECT_EQ(nl_hostapd_read_file(path, "wlan0", keys, 2), 2);
	EXPECT_STREQ(ssid, "first");
	EXPECT_STREQ(ch, "11");
	unlink(path);
}

TEST(Hardware, DatabaseLinesAndMatching)
{
	std::string db = data("devices.txt");
	polvex_hardware_id qca = {0x168c, 0x0033, 0x168c, 0x9560};
	polvex_hardware_entry *e = polvex_hardware_in(db.c_str(), &qca);
	ASSERT_TRUE(e);
	EXPECT_STREQ(e->vendor_name, "Qualcomm Atheros");
	EXPECT_STREQ(e->device_name, "QCA9560");
	// a line with one name is skipped, the first all-wildcard line wins
	polvex_hardware_id one = {0x1234, 0x0001, 0x1234, 0x0001};
	e = polvex_hardware_in(db.c_str(), &one);
	ASSERT_TRUE(e);
	EXPECT_STREQ(e->vendor_name, "Any");
	EXPECT_EQ(e->txpower_offset, 1);
	polvex_hardware_id pico = {0x1111, 0x2222, 0x3333, 0xc3a2};
	e = polvex_hardware_in(db.c_str(), &pico);
	ASSERT_TRUE(e);
	EXPECT_STREQ(e->device_name, "PicoStation2 HP");
	EXPECT_EQ(e->txpower_offset, 10);
	polvex_hardware_id xr9 = {0x168c, 0x001b, 0x0777, 0x3009};
	e = polvex_hardware_in(db.c_str(), &xr9);
	ASSERT_TRUE(e);
	EXPECT_EQ(e->frequency_offset, -1520);
	EXPECT_FALSE(polvex_hardware_in("/nonexistent/devices.txt", &qca));
}

TEST(Hardware, ShippedDatabaseRows)
{
	std::string db = std::string(getenv("TEST_DATA")) + "/../files/devices.txt";
	struct {
		polvex_hardware_id id;
		const char *vendor, *device;
		int power, freq;
	} rows[] = {{{0x0777, 0x11ac, 0x0777, 0xe7f9}, "Ubiquiti", "LiteBeam 5AC", 0, 0},
	            {{0x168c, 0x0033, 0x168c, 0x9560}, "Qualcomm Atheros", "QCA9560", 0, 0},
	            {{0x168c, 0x0013, 0x7777, 0x2009}, "Ubiquiti", "SR9", 12, -1500},
	            {{0x1ae9, 0x0310, 0x1ae9, 0x0000}, "Wilocity", "Wil6210", 0, 0}};
	for (auto &r : rows) {
		polvex_hardware_entry *e = polvex_hardware_in(db.c_str(), &r.id);
		ASSERT_TRUE(e) << r.device;
		EXPECT_STREQ(e->vendor_name, r.vendor);
		EXPECT_STREQ(e->device_name, r.device);
		EXPECT_EQ(e->txpower_offset, r.power);
		EXPECT_EQ(e->frequency_offset, r.freq);
	}
}

// Calibration data: 16-bit words, most significant byte first.
void put_be16(std::vector<uint8_t> &d, size_t word, uint16_t v)
{
	d[2 * word] = uint8_t(v >> 8);
	d[2 * word + 1] = uint8_t(v);
}

TEST(Hardware, CalibrationDataInTheBoardsByteOrder)
{
	std::vector<uint8_t> d(3 * 4096, 0xff);
	// board data magic in the last block
	size_t off = 2 * 2048;
	put_be16(d, off, 0x3533);
	put_be16(d, off + 1, 0x3131);
	put_be16(d, off + 0x7d, 0x168c);
	put_be16(d, off + 0x7c, 0x0033);
	put_be16(d, off + 0x84, 0x168c);
	put_be16(d, off + 0x83, 0x9560);
	polvex_hardware_id id = {};
	polvex_hardware_id_scan(d.data(), d.size(), &id);
	EXPECT_EQ(id.vendor_id, 0x168c);
	EXPECT_EQ(id.device_id, 0x0033);
	EXPECT_EQ(id.subsystem_vendor_id, 0x168c);
	EXPECT_EQ(id.subsystem_device_id, 0x9560);

	// a MediaTek block lower down replaces what a higher Ralink block gave
	std::vector<uint8_t> m(3 * 4096, 0);
	put_be16(m, 2 * 2048, 0x3052);
	put_be16(m, 2 * 2048 + 0x1a, 0x0300);
	put_be16(m, 0, 0x7628);
	put_be16(m, 0x1a, 0x0500);
	id = {};
	polvex_hardware_id_scan(m.data(), m.size(), &id);
	EXPECT_EQ(id.vendor_id, 0x14c3);
	EXPECT_EQ(id.device_id, 0x7628);
	EXPECT_EQ(id.subsystem_device_id, 5);
	// swapped bytes for ids whose low byte says so
	std::vector<uint8_t> r(4096, 0);
	put_be16(r, 0, 0x5053);
	id = {};
	polvex_hardware_id_scan(r.data(), r.size(), &id);
	EXPECT_EQ(id.vendor_id, 0x1814);
	EXPECT_EQ(id.device_id, 0x5350);
}

TEST(Hardware, CalibrationPartitionFromProcMtd)
{
	char dir[] = "/tmp/polvex-mtd-XXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string d = dir;
	std::ofstream(d + "/mtd") << "dev:    size   erasesize  name\n"
	                          << "mtd0: 00040000 00010000 \"u-boot\"\n"
	                          << "mtd1: 00010000 00010000 \"art\"\n"
	                          << "mtd2: 00002000 00010000 \"factory\"\n";
	std::vector<uint8_t> img(8192, 0);
	put_be16(img, 2048, 0xa55a);
	put_be16(img, 2048 + 0x0d, 0x168c);
	put_be16(img, 2048 + 0x0e, 0x002e);
	put_be16(img, 2048 + 0x13, 0x168c);
	put_be16(img, 2048 + 0x14, 0xa120);
	std::ofstream(d + "/block2", std::ios::binary)
	        .write(reinterpret_cast<const char *>(img.data()), long(img.size()));
	polvex_hardware_id id = {};
	EXPECT_EQ(polvex_hardware_id_from_mtd_at((d + "/mtd").c_str(), (d + "/block").c_str(), &id),
	          0);
	EXPECT_EQ(id.device_id, 0x002e);
	EXPECT_EQ(id.subsystem_device_id, 0xa120);
	// a partition shorter than /proc/mtd claims is read only as far as it goes
	std::ofstream(d + "/mtd") << "dev:    size   erasesize  name\n"
	                          << "mtd2: 00100000 00010000 \"factory\"\n";
	id = {};
	EXPECT_EQ(polvex_hardware_id_from_mtd_at((d + "/mtd").c_str(), (d + "/block").c_str(), &id),
	          0);
	EXPECT_EQ(id.device_id, 0x002e);
	std::ofstream(d + "/mtd") << "dev:    size   erasesize  name\n"
	                          << "mtd0: 00002000 00010000 \"firmware\"\n";
	EXPECT_EQ(polvex_hardware_id_from_mtd_at((d + "/mtd").c_str(), (d + "/block").c_str(), &id),
	          -1);
	system(("rm -rf " + d).c_str());
}

polvex_crypto_entry rsn(std::vector<uint8_t> ie, uint16_t dc = POLVEX_CIPHER_TKIP,
                        uint8_t da = POLVEX_KMGMT_PSK)
{
	polvex_crypto_entry c = {};
	// parsing works on a copy of exactly the element's length
	uint8_t *copy = new uint8_t[ie.size() ? ie.size() : 1];
	if (!ie.empty())
		memcpy(copy, ie.data(), ie.size());
	polvex_parse_rsn(&c, copy, uint8_t(ie.size()), dc, da);
	delete[] copy;
	return c;
}

TEST(Rsn, ElementsAndTheirDefaults)
{
	// WPA2-PSK CCMP
	polvex_crypto_entry c = rsn(
	        {1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2});
	EXPECT_EQ(c.wpa_version, 2);
	EXPECT_EQ(c.group_ciphers, POLVEX_CIPHER_CCMP);
	EXPECT_EQ(c.pair_ciphers, POLVEX_CIPHER_CCMP);
	EXPECT_EQ(c.auth_suites, POLVEX_KMGMT_PSK);
	// WPA (Microsoft prefix) with TKIP
	c = rsn({1, 0, 0x00, 0x50, 0xf2, 2, 1, 0, 0x00, 0x50, 0xf2, 2, 1, 0, 0x00, 0x50, 0xf2, 2});
	EXPECT_EQ(c.wpa_version, 1);
	EXPECT_EQ(c.pair_ciphers, POLVEX_CIPHER_TKIP);
	// SAE and OWE set WPA3; type 13 adds nothing
	c = rsn({1, 0,    0x00, 0x0f, 0xac, 4,    1,    0,    0x00, 0x0f, 0xac, 4,    3,
	         0, 0x00, 0x0f, 0xac, 8,    0x00, 0x0f, 0xac, 18,   0x00, 0x0f, 0xac, 13});
	EXPECT_EQ(c.wpa_version, 4);
	EXPECT_EQ(c.auth_suites, POLVEX_KMGMT_SAE | POLVEX_KMGMT_OWE);
	// version only: the defaults everywhere
	c = rsn({1, 0});
	EXPECT_EQ(c.group_ciphers, POLVEX_CIPHER_TKIP);
	EXPECT_EQ(c.pair_ciphers, POLVEX_CIPHER_TKIP);
	EXPECT_EQ(c.auth_suites, POLVEX_KMGMT_PSK);
	// shorter than the version: nothing read past the element
	c = rsn({1});
	EXPECT_EQ(c.auth_suites, POLVEX_KMGMT_PSK);
	c = rsn({});
	EXPECT_EQ(c.pair_ciphers, POLVEX_CIPHER_TKIP);
	// group cipher only: pairwise and key management defaults
	c = rsn({1, 0, 0x00, 0x0f, 0xac, 2});
	EXPECT_EQ(c.group_ciphers, POLVEX_CIPHER_TKIP);
	EXPECT_EQ(c.pair_ciphers, POLVEX_CIPHER_TKIP);
	EXPECT_EQ(c.auth_suites, POLVEX_KMGMT_PSK);
	// a pairwise count claiming more than there is stops the parse
	c = rsn({1, 0, 0x00, 0x0f, 0xac, 4, 9, 0, 0x00, 0x0f, 0xac, 4});
	EXPECT_EQ(c.group_ciphers, POLVEX_CIPHER_CCMP);
	EXPECT_EQ(c.pair_ciphers, 0);
	EXPECT_EQ(c.auth_suites, 0);
	// an AKM count claiming too much leaves key management alone
	c = rsn({1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 5, 0, 0x00, 0x0f, 0xac, 2});
	EXPECT_EQ(c.auth_suites, 0);
	EXPECT_EQ(c.wpa_version, 0);
}

TEST(Selection, BackendsByName)
{
	EXPECT_EQ(polvex_backend_by_name("nl80211"), &nl80211_ops);
	EXPECT_EQ(polvex_backend_by_name("wext"), &wext_ops);
	EXPECT_EQ(polvex_backend_by_name("NL80211"), nullptr);
	EXPECT_EQ(polvex_backend_by_name(nullptr), nullptr);
	EXPECT_EQ(polvex_backend("no-such-device"), nullptr);
	EXPECT_EQ(polvex_type("no-such-device"), nullptr);
	const char *path = nullptr;
	EXPECT_EQ(nl80211_ops.phy_path("phy0/../../etc", &path), -1);
	EXPECT_EQ(nl80211_ops.phy_path("wlan0", &path), -1);
	polvex_finish();
}

TEST(Lists, CountriesInTableOrder)
{
	static char buf[POLVEX_BUFSIZE];
	int len = 0;
	ASSERT_EQ(nl80211_ops.countrylist("wlan0", buf, &len), 0);
	ASSERT_EQ(len, 247 * int(sizeof(polvex_country_entry)));
	auto *e = reinterpret_cast<polvex_country_entry *>(buf);
	EXPECT_STREQ(e[0].ccode, "00");
	EXPECT_EQ(e[1].iso3166, ('A' << 8) | 'D');
	EXPECT_STREQ(e[246].ccode, "ZW");
}

TEST(Format, ValuesAsTheCommandPrintsThem)
{
	EXPECT_STREQ(format_channel(0), "unknown");
	EXPECT_STREQ(format_channel(11), "11");
	EXPECT_STREQ(format_frequency(2437), "2.437 GHz");
	EXPECT_STREQ(format_frequency(-1), "unknown");
	EXPECT_STREQ(format_signal(0), "unknown");
	EXPECT_STREQ(format_signal(-60), "-60 dBm");
	EXPECT_STREQ(format_rate(54000), "54.0 MBit/s");
	EXPECT_STREQ(format_rate(866700), "866.7 MBit/s");
	EXPECT_STREQ(format_rate(0), "unknown");
	EXPECT_STREQ(format_ciphers(0), "NONE");
	EXPECT_STREQ(format_ciphers(POLVEX_CIPHER_CCMP | POLVEX_CIPHER_TKIP), "TKIP, CCMP");
	EXPECT_STREQ(format_ciphers(POLVEX_CIPHER_GCMP | POLVEX_CIPHER_WEP40 | POLVEX_CIPHER_NONE),
	             "WEP-40, GCMP, NONE");
	EXPECT_STREQ(format_hwmodes(POLVEX_80211_B | POLVEX_80211_G | POLVEX_80211_N), "802.11bgn");
	EXPECT_STREQ(format_hwmodes(0), "unknown");
	EXPECT_STREQ(format_hwmodes(POLVEX_80211_A | POLVEX_80211_AC | POLVEX_80211_AX),
	             "802.11aacax");
}

TEST(Format, Encryption)
{
	struct {
		polvex_crypto_entry c;
		const char *text;
	} cases[] = {
	        {{0, 0, 0, 0, 0, 0}, "none"},
	        {{1, 0, 0, 0, 0, 0}, "none"},
	        {{1, 2, POLVEX_CIPHER_CCMP, POLVEX_CIPHER_CCMP, POLVEX_KMGMT_PSK, 0},
	         "WPA2 PSK (CCMP)"},
	        {{1, 3, POLVEX_CIPHER_TKIP, POLVEX_CIPHER_CCMP | POLVEX_CIPHER_TKIP,
	          POLVEX_KMGMT_PSK, 0},
	         "mixed WPA/WPA2 PSK (TKIP, CCMP)"},
	        {{1, 4, POLVEX_CIPHER_CCMP, POLVEX_CIPHER_CCMP, POLVEX_KMGMT_SAE, 0},
	         "WPA3 SAE (CCMP)"},
	        {{1, 6, POLVEX_CIPHER_CCMP, POLVEX_CIPHER_CCMP, POLVEX_KMGMT_PSK | POLVEX_KMGMT_SAE,
	          0},
	         "mixed WPA2/WPA3 PSK/SAE (CCMP)"},
	        {{1, 2, 0, 0, 0, 0}, "WPA2 NONE (NONE)"},
	        {{1, 0, 0, POLVEX_CIPHER_WEP40, 0, POLVEX_AUTH_OPEN | POLVEX_AUTH_SHARED},
	         "WEP Open/Shared (WEP-40)"},
	        {{1, 0, 0, POLVEX_CIPHER_WEP104, 0, POLVEX_AUTH_OPEN}, "WEP Open System (WEP-104)"},
	        {{1, 0, 0, POLVEX_CIPHER_WEP104, 0, POLVEX_AUTH_SHARED},
	         "WEP Shared Auth (WEP-104)"},
	};
	for (auto &c : cases)
		EXPECT_STREQ(format_encryption(&c.c), c.text);
	EXPECT_STREQ(format_encryption(nullptr), "unknown");
}

} // namespace
