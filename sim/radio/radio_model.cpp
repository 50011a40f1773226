// Fixtures of the simulated radios and the state file.
#include "radio_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

constexpr radio_freq freqs_2g[] = {
        {2412, 2000, false, false}, {2417, 2000, false, false}, {2422, 2000, false, false},
        {2427, 2000, false, false}, {2432, 2000, false, false}, {2437, 2000, false, false},
        {2442, 2000, false, false}, {2447, 2000, false, false}, {2452, 2000, false, false},
        {2457, 2000, false, false}, {2462, 2000, false, false}, {2467, 2000, false, true},
        {2472, 2000, false, true},
};
constexpr uint32_t rates_2g[] = {10, 20, 55, 110, 60, 90, 120, 180, 240, 360, 480, 540};

constexpr radio_freq freqs_5g[] = {
        {5180, 2300, false, false}, {5200, 2300, false, false}, {5220, 2300, false, false},
        {5240, 2300, false, false}, {5260, 2300, true, true},   {5280, 2300, true, true},
        {5300, 2300, true, true},   {5320, 2300, true, true},   {5500, 2300, true, true},
        {5745, 2300, false, false}, {5765, 2300, false, false}, {5785, 2300, false, false},
        {5805, 2300, false, false},
};
constexpr uint32_t rates_5g[] = {60, 90, 120, 180, 240, 360, 480, 540};

constexpr radio_freq freqs_6g[] = {
        {5955, 2300, false, false}, {5975, 2300, false, false}, {5995, 2300, false, false},
        {6015, 2300, false, false}, {6035, 2300, false, false}, {6055, 2300, false, false},
};

// 802.11ax: SU beamformer and beamformee, spatial reuse, TWT; no MU
// beamformer.
constexpr uint8_t he_mac_6g[6] = {0x05, 0x06, 0x18, 0x12, 0x00, 0x10};
constexpr uint8_t he_phy_6g[11] = {0x0e, 0x3f, 0x0e, 0x89, 0xfd, 0x09,
                                   0x80, 0x0f, 0xcf, 0xf2, 0x00};

// This board's radio: 2.4 GHz 802.11bgn, 3x3, no LDPC, no greenfield.
constexpr radio_band bands_qca9560[] = {
        {0, 0x11ee, 0, nullptr, nullptr, freqs_2g, 13, rates_2g, 12},
};
// A 5 GHz 802.11ac radio, for rules this board never reaches.
constexpr radio_band bands_ac[] = {
        {1, 0x09ef, 0x339b79b2, nullptr, nullptr, freqs_5g, 13, rates_5g, 8},
};
// A 6 GHz 802.11ax radio.
constexpr radio_band bands_ax[] = {
        {3, 0, 0, he_mac_6g, he_phy_6g, freqs_6g, 6, rates_5g, 8},
};

constexpr radio_fixture fixtures[] = {
        {"qca9560", bands_qca9560, 1, false, 7},
        {"ac5g", bands_ac, 1, false, 15},
        {"ax6g", bands_ax, 1, true, 3},
};

// Network names go into the state file as hexadecimal, "-" for none.
std::string hex_of(const std::string &s)
{
	if (s.empty())
		return "-";
	std::string out;
	char b[3];
	for (unsigned char c : s) {
		snprintf(b, sizeof(b), "%02x", c);
		out += b;
	}
	return out;
}

std::string unhex(const std::string &h)
{
	std::string out;
	if (h == "-")
		return out;
	for (size_t k = 0; k + 1 < h.size(); k += 2)
		out += char(strtoul(h.substr(k, 2).c_str(), nullptr, 16));
	return out;
}

} // namespace

const radio_fixture *radio_fixture_find(const std::string &name)
{
	for (const radio_fixture &f : fixtures)
		if (name == f.name)
			return &f;
	return nullptr;
}

std::string radio_dir()
{
	const char *d = getenv("SIM_RADIO_DIR");
	return d && *d ? d : "/tmp/sim-radio";
}

void radio_load(radio_state *st)
{
	std::string dir = radio_dir();
	std::ifstream phys(dir + "/phys");
	std::string line;
	if (!phys) {
		st->phys.push_back({0, radio_fixture_find("qca9560"), {}});
	}
	while (std::getline(phys, line)) {
		std::istringstream in(line);
		uint32_t idx;
		std::string name;
		if (in >> idx >> name) {
			const radio_fixture *f = radio_fixture_find(name);
			if (f)
				st->phys.push_back({idx, f, {}});
		}
	}
	std::ifstream ifs(dir + "/ifaces");
	while (std::getline(ifs, line)) {
		std::istringstream in(line);
		radio_iface i;
		if (in >> i.name >> i.ifindex >> i.phy >> i.iftype >> i.mac) {
			std::string ssid;
			in >> i.freq >> i.width >> i.center1 >> i.use_4addr >> i.powersave >> ssid;
			i.ssid = unhex(ssid);
			st->ifaces.push_back(i);
		}
	}
	std::ifstream w(dir + "/wiphy");
	while (std::getline(w, line)) {
		std::istringstream in(line);
		uint32_t idx;
		radio_wiphy_settings v;
		if (!(in >> idx >> v.txpower_setting >> v.txpower_mbm >> v.frag >> v.rts >>
		      v.antenna_tx >> v.antenna_rx >> v.coverage >> v.antenna_gain))
			continue;
		for (radio_phy &p : st->phys)
			if (p.index == idx)
				p.set = v;
	}
	std::ifstream c(dir + "/country");
	std::string cc;
	if (c >> cc && cc.size() == 2)
		st->country = cc;
}

int radio_save(const radio_state &st)
{
	std::string dir = radio_dir();
	std::string tmp = dir + "/ifaces.new";
	FILE *f = fopen(tmp.c_str(), "w");
	if (!f)
		return -EIO;
	for (const radio_iface &i : st.ifaces)
		fprintf(f, "%s %u %u %u %s %u %u %u %u %u %s\n", i.name.c_str(), i.ifindex, i.phy,
		        i.iftype, i.mac.c_str(), i.freq, i.width, i.center1, i.use_4addr,
		        i.powersave, hex_of(i.ssid).c_str());
	bool ok = fclose(f) == 0;
	if (!ok || rename(tmp.c_str(), (dir + "/ifaces").c_str()) < 0)
		return -EIO;
	FILE *w = fopen((dir + "/wiphy").c_str(), "w");
	if (w) {
		for (const radio_phy &p : st.phys) {
			const radio_wiphy_settings &v = p.set;
			fprintf(w, "%u %u %u %u %u %u %u %u %u\n", p.index, v.txpower_setting,
			        v.txpower_mbm, v.frag, v.rts, v.antenna_tx, v.antenna_rx,
			        v.coverage, v.antenna_gain);
		}
		fclose(w);
	}
	FILE *c = fopen((dir + "/country").c_str(), "w");
	if (c) {
		fprintf(c, "%s\n", st.country.c_str());
		fclose(c);
	}
	return 0;
}
