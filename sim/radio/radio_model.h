// The simulated radios: one fixture per radio (what the hardware reports)
// and the state of the device's radios, kept in files under its /tmp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct radio_freq {
	uint32_t mhz;
	uint32_t max_mbm; // transmit power limit, mBm
	bool radar;
	bool no_ir;
};

struct radio_band {
	int index;             // 0 2.4 GHz, 1 5 GHz, 2 60 GHz, 3 6 GHz
	uint16_t ht_capa;      // 0: no 802.11n
	uint32_t vht_capa;     // 0: no 802.11ac
	const uint8_t *he_mac; // 6 bytes, or null without 802.11ax
	const uint8_t *he_phy; // 11 bytes
	const radio_freq *freqs;
	int n_freqs;
	const uint32_t *rates; // units of 100 kb/s
	int n_rates;
};

struct radio_fixture {
	const char *name; // as named in the phys file and under fixtures/
	const radio_band *bands;
	int n_bands;
	bool ftm_responder;
	uint32_t antenna_mask;
};

// The fixture of that name, or null.
const radio_fixture *radio_fixture_find(const std::string &name);

// Settings made with SET_WIPHY; 0 where unset.
struct radio_wiphy_settings {
	uint32_t txpower_setting = 0; // enum nl80211_tx_power_setting
	uint32_t txpower_mbm = 0;
	uint32_t frag = 0xffffffff; // off
	uint32_t rts = 0xffffffff;
	uint32_t antenna_tx = 0;
	uint32_t antenna_rx = 0;
	uint32_t coverage = 0;
	uint32_t antenna_gain = 0;
};

struct radio_phy {
	uint32_t index;
	const radio_fixture *fx;
	radio_wiphy_settings set;
};

struct radio_iface {
	std::string name;
	uint32_t ifindex = 0;
	uint32_t phy = 0;
	uint32_t iftype = 0;
	std::string mac;
	uint32_t freq = 0;  // MHz, 0 without a channel
	uint32_t width = 0; // enum nl80211_chan_width
	uint32_t center1 = 0;
	uint32_t use_4addr = 0;
	uint32_t powersave = 0;
	std::string ssid; // the joined network or mesh
};

struct radio_state {
	std::vector<radio_phy> phys;
	std::vector<radio_iface> ifaces;
	std::string country = "00";
};

// The state directory: $SIM_RADIO_DIR, else /tmp/sim-radio. It holds
// "phys" (lines "<index> <fixture>", written by add-phy), "ifaces",
// "wiphy" (the settings per phy) and "country". Without "phys" the
// board's radio is phy0.
std::string radio_dir();
void radio_load(radio_state *st);
int radio_save(const radio_state &st);
