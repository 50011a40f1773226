// The operations of the nl80211 backend.
#include "hardware.h"
#include "nl80211.h"

#include <linux/nl80211.h>
#include <netlink/netlink.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace
{

bool starts(const char *s, const char *prefix)
{
	return !strncmp(s, prefix, strlen(prefix));
}

int get_iface(const char *name, nl_iface_info *info)
{
	memset(info, 0, sizeof(*info));
	return nl_request(nl_request_name(name), NL80211_CMD_GET_INTERFACE, 0, nl_iface_cb, info);
}

// The kernel links every cfg80211 device to its radio in sysfs (and so
// does the radio stand-in for the devices it makes): a device listed there
// without that link would only be refused by netlink. Radio names and
// devices sysfs does not list still ask.
bool listed_without_radio(const char *name)
{
	if (starts(name, "phy") || starts(name, "radio"))
		return false;
	const char *dev = starts(name, "mon.") ? name + 4 : name;
	if (!polvex_name_ok(dev))
		return false;
	std::string base = std::string("/sys/class/net/") + dev;
	struct stat st;
	if (lstat(base.c_str(), &st))
		return false;
	return lstat((base + "/phy80211").c_str(), &st) && errno == ENOENT;
}

int nl80211_probe(const char *ifname)
{
	if (!ifname || listed_without_radio(ifname))
		return 0;
	return nl_phy_of(ifname) ? 1 : 0;
}

int nl80211_mode(const char *ifname, int *buf)
{
	*buf = POLVEX_OPMODE_UNKNOWN;
	nl_iface_info i;
	if (get_iface(ifname, &i))
		return -1;
	switch (i.iftype) {
	case NL80211_IFTYPE_ADHOC:
		*buf = POLVEX_OPMODE_ADHOC;
		break;
	case NL80211_IFTYPE_STATION:
		*buf = POLVEX_OPMODE_CLIENT;
		break;
	case NL80211_IFTYPE_AP:
		*buf = POLVEX_OPMODE_MASTER;
		break;
	case NL80211_IFTYPE_AP_VLAN:
		*buf = POLVEX_OPMODE_AP_VLAN;
		break;
	case NL80211_IFTYPE_WDS:
		*buf = POLVEX_OPMODE_WDS;
		break;
	case NL80211_IFTYPE_MONITOR:
		*buf = POLVEX_OPMODE_MONITOR;
		break;
	case NL80211_IFTYPE_MESH_POINT:
		*buf = POLVEX_OPMODE_MESHPOINT;
		break;
	case NL80211_IFTYPE_P2P_CLIENT:
		*buf = POLVEX_OPMODE_P2P_CLIENT;
		break;
	case NL80211_IFTYPE_P2P_GO:
		*buf = POLVEX_OPMODE_P2P_GO;
		break;
	}
	return *buf == POLVEX_OPMODE_UNKNOWN ? -1 : 0;
}

int nl80211_frequency(const char *ifname, int *buf)
{
	*buf = 0;
	const char *name = nl_request_name(ifname);
	nl_iface_info i;
	if (!get_iface(ifname, &i))
		*buf = i.freq;
	if (*buf == 0) {
		char hw_mode[4], channel[4];
		hostapd_key keys[] = {{"hw_mode", hw_mode, sizeof(hw_mode)},
		                      {"channel", channel, sizeof(channel)}};
		if (nl_hostapd_read(ifname, keys, 2) == 2)
			*buf = nl_hostapd_frequency(hw_mode, channel);
	}
	if (*buf == 0) {
		nl_scan_info s{};
		nl_request(name, NL80211_CMD_GET_SCAN, NLM_F_DUMP, nl_scan_cb, &s);
		*buf = s.freq;
	}
	return *buf == 0 ? -1 : 0;
}

int nl80211_channel(const char *ifname, int *buf)
{
	if (nl80211_frequency(ifname, buf))
		return -1;
	*buf = polvex_freq2channel(*buf);
	return 0;
}

int center_chan(const char *ifname, int *buf, bool second)
{
	*buf = 0;
	nl_iface_info i;
	if (get_iface(ifname, &i))
		return -1;
	int f = second ? i.center2 : i.center1;
	if (!f)
		return -1;
	*buf = polvex_freq2channel(f);
	return 0;
}

int nl80211_center_chan1(const char *ifname, int *buf)
{
	return center_chan(ifname, buf, false);
}

int nl80211_center_chan2(const char *ifname, int *buf)
{
	return center_chan(ifname, buf, true);
}

int nl80211_txpower(const char *ifname, int *buf)
{
	*buf = 0;
	nl_iface_info i;
	if (get_iface(ifname, &i))
		return -1;
	*buf = i.txpower_mbm / 100;
	return 0;
}

int nl80211_hardware_id(const char *ifname, polvex_hardware_id *id)
{
	memset(id, 0, sizeof(*id));
	if (!ifname)
		return -1;
	const char *phy = nl_phy_of(ifname);
	std::string cls = phy ? "ieee80211" : "net";
	std::string name = phy ? phy : ifname;
	if (!polvex_name_ok(name.c_str()))
		return -1;
	std::string base = "/sys/class/" + cls + "/" + name + "/device/";
	const char *files[] = {"vendor", "device", "subsystem_vendor", "subsystem_device"};
	uint16_t *ids[] = {&id->vendor_id, &id->device_id, &id->subsystem_vendor_id,
	                   &id->subsystem_device_id};
	for (int k = 0; k < 4; k++) {
		char buf[8];
		if (polvex_read_file((base + files[k]).c_str(), buf, sizeof(buf)) > 0)
			*ids[k] = uint16_t(strtoul(buf, nullptr, 16));
	}
	if (id->vendor_id && id->device_id)
		return 0;
	struct compat {
		const char *name;
		polvex_hardware_id id;
	};
	static const compat table[] = {
	        {"qca,ar9130-wmac", {0x168c, 0x0029, 0x168c, 0x9130}},
	        {"qca,ar9330-wmac", {0x168c, 0x0030, 0x168c, 0x9330}},
	        {"qca,ar9340-wmac", {0x168c, 0x0030, 0x168c, 0x9340}},
	        {"qca,qca9530-wmac", {0x168c, 0x0033, 0x168c, 0x9530}},
	        {"qca,qca9550-wmac", {0x168c, 0x0033, 0x168c, 0x9550}},
	        {"qca,qca9560-wmac", {0x168c, 0x0033, 0x168c, 0x9560}},
	        {"qcom,ipq4019-wifi", {0x168c, 0x003c, 0x168c, 0x4019}},
	        {"mediatek,mt7622-wmac", {0x14c3, 0x7622, 0x14c3, 0x7622}},
	};
	char compatible[64];
	if (polvex_read_file((base + "of_node/compatible").c_str(), compatible,
	                     sizeof(compatible)) > 0)
		for (const compat &c : table)
			if (!strcmp(compatible, c.name)) {
				*id = c.id;
				return 0;
			}
	if (!id->vendor_id || !id->device_id)
		return polvex_hardware_id_from_mtd(id);
	return 0;
}

polvex_hardware_entry *hardware_of(const char *ifname)
{
	polvex_hardware_id id;
	if (nl80211_hardware_id(ifname, &id))
		return nullptr;
	return polvex_hardware(&id);
}

int nl80211_txpower_offset(const char *ifname, int *buf)
{
	polvex_hardware_entry *e = hardware_of(ifname);
	if (!e)
		return -1;
	*buf = e->txpower_offset;
	return 0;
}

int nl80211_frequency_offset(const char *ifname, int *buf)
{
	polvex_hardware_entry *e = hardware_of(ifname);
	if (!e)
		return -1;
	*buf = e->frequency_offset;
	return 0;
}

void station_averages(const char *ifname, nl_station_avg *a)
{
	memset(a, 0, sizeof(*a));
	if (!ifname)
		return;
	DIR *d = opendir("/sys/class/net");
	if (!d)
		return;
	size_t n = strlen(ifname);
	while (dirent *e = readdir(d)) {
		if (strcmp(e->d_name, ifname) &&
		    (strncmp(e->d_name, ifname, n) || strncmp(e->d_name + n, ".sta", 4)))
			continue;
		nl_request(e->d_name, NL80211_CMD_GET_STATION, NLM_F_DUMP, nl_station_cb, a);
	}
	closedir(d);
}

int nl80211_signal(const char *ifname, int *buf)
{
	nl_station_avg a;
	station_averages(ifname, &a);
	if (!a.signal_n)
		return -1;
	*buf = a.signal;
	return 0;
}

int nl80211_bitrate(const char *ifname, int *buf)
{
	nl_station_avg a;
	station_averages(ifname, &a);
	if (!a.rate_n)
		return -1;
	*buf = a.rate * 100;
	return 0;
}

int nl80211_quality(const char *ifname, int *buf)
{
	int signal;
	if (nl80211_signal(ifname, &signal))
		return -1;
	if (signal >= 0) {
		*buf = signal;
		return 0;
	}
	if (signal < -110)
		signal = -110;
	else if (signal > -40)
		signal = -40;
	*buf = signal + 110;
	return 0;
}

int nl80211_quality_max(const char *, int *buf)
{
	*buf = 70;
	return 0;
}

int nl80211_noise(const char *ifname, int *buf)
{
	int8_t noise = 0;
	if (nl_request(ifname, NL80211_CMD_GET_SURVEY, NLM_F_DUMP, nl_noise_cb, &noise)) {
		*buf = 0;
		return -1;
	}
	*buf = noise;
	return 0;
}

int nl80211_mbssid_support(const char *ifname, int *buf)
{
	*buf = 0;
	return nl_request(ifname, NL80211_CMD_GET_WIPHY, 0, nl_mbssid_cb, buf) ? -1 : 0;
}

int wiphy_split(const char *ifname, nl_handler cb, void *arg)
{
	uint32_t features = 0;
	nl_request(ifname, NL80211_CMD_GET_PROTOCOL_FEATURES, 0, nl_features_cb, &features);
	int flags = (features & NL80211_PROTOCOL_FEATURE_SPLIT_WIPHY_DUMP) ? NLM_F_DUMP : 0;
	return nl_request_flag(ifname, NL80211_CMD_GET_WIPHY, flags, NL80211_ATTR_SPLIT_WIPHY_DUMP,
	                       cb, arg);
}

int modes(const char *ifname, int *buf, bool hw)
{
	nl_capa c{};
	int r = wiphy_split(ifname, nl_capa_cb, &c);
	if (r)
		return r == -ENOMEM ? -1 : r;
	int hwm, htm;
	nl_capa_eval(&c, &hwm, &htm);
	*buf = hw ? hwm : htm;
	return 0;
}

int nl80211_hwmodelist(const char *ifname, int *buf)
{
	return modes(ifname, buf, true);
}

int nl80211_htmodelist(const char *ifname, int *buf)
{
	return modes(ifname, buf, false);
}

int nl80211_htmode(const char *ifname, int *buf)
{
	*buf = 0;
	nl_iface_info i;
	if (get_iface(ifname, &i))
		return -1;
	bool vht = i.ht_opmode == 0xffffffff;
	switch (i.width) {
	case NL80211_CHAN_WIDTH_20_NOHT:
	case NL80211_CHAN_WIDTH_5:
	case NL80211_CHAN_WIDTH_10:
		*buf = POLVEX_HTMODE_NOHT;
		break;
	case NL80211_CHAN_WIDTH_20:
		*buf = vht ? POLVEX_HTMODE_VHT20 : POLVEX_HTMODE_HT20;
		break;
	case NL80211_CHAN_WIDTH_40:
		*buf = vht ? POLVEX_HTMODE_VHT40 : POLVEX_HTMODE_HT40;
		break;
	case NL80211_CHAN_WIDTH_80:
		*buf = POLVEX_HTMODE_VHT80;
		break;
	case NL80211_CHAN_WIDTH_80P80:
		*buf = POLVEX_HTMODE_VHT80_80;
		break;
	case NL80211_CHAN_WIDTH_160:
		*buf = POLVEX_HTMODE_VHT160;
		break;
	default:
		return -1;
	}
	return 0;
}

int nl80211_ssid(const char *ifname, char *buf)
{
	buf[0] = 0;
	const char *name = nl_request_name(ifname);
	nl_scan_info s{};
	nl_request(name, NL80211_CMD_GET_SCAN, NLM_F_DUMP, nl_scan_cb, &s);
	if (s.ssid[0])
		memcpy(buf, s.ssid, sizeof(s.ssid));
	if (!buf[0]) {
		hostapd_key k = {"ssid", buf, POLVEX_ESSID_MAX_SIZE + 1};
		nl_hostapd_read(ifname, &k, 1);
	}
	if (!buf[0] && name) {
		polvex_vesk_query(name, "mesh_id", buf, POLVEX_ESSID_MAX_SIZE + 1);
	}
	return buf[0] ? 0 : -1;
}

int nl80211_bssid(const char *ifname, char *buf)
{
	uint8_t mac[6];
	bool found = false;
	nl_iface_info i;
	if (!get_iface(ifname, &i) && i.has_mac) {
		memcpy(mac, i.mac, 6);
		found = true;
	}
	if (!found) {
		nl_scan_info s{};
		nl_request(nl_request_name(ifname), NL80211_CMD_GET_SCAN, NLM_F_DUMP, nl_scan_cb,
		           &s);
		if (s.has_bssid) {
			memcpy(mac, s.bssid, 6);
			found = true;
		}
	}
	if (!found) {
		char b[19];
		hostapd_key k = {"bssid", b, sizeof(b)};
		if (nl_hostapd_read(ifname, &k, 1) && strlen(b) >= 17) {
			found = true;
			for (int n = 0; n < 6 && found; n++) {
				char hex[3] = {b[n * 3], b[n * 3 + 1], 0};
				char *end;
				mac[n] = uint8_t(strtoul(hex, &end, 16));
				found = *end == 0;
			}
		}
	}
	if (!found)
		return -1;
	snprintf(buf, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
	         mac[5]);
	return 0;
}

int nl80211_country(const char *ifname, char *buf)
{
	return nl_request(ifname, NL80211_CMD_GET_REG, 0, nl_country_cb, buf) ? -1 : 0;
}

int nl80211_hardware_name(const char *ifname, char *buf)
{
	polvex_hardware_entry *e = hardware_of(ifname);
	if (e)
		snprintf(buf, 128, "%s %s", e->vendor_name, e->device_name);
	else
		snprintf(buf, 128, "Generic MAC80211");
	return 0;
}

int nl80211_phyname(const char *ifname, char *buf)
{
	const char *phy = nl_phy_of(ifname);
	if (!phy && ifname && (starts(ifname, "phy") || starts(ifname, "radio"))) {
		const char *dev = nl_ifname_of(ifname);
		if (dev)
			phy = nl_phy_of(dev);
	}
	if (!phy)
		return -1;
	strcpy(buf, phy);
	return 0;
}

int nl80211_txpwrlist(const char *ifname, char *buf, int *len)
{
	nl_txpwr t = {0, -1};
	if (nl80211_channel(ifname, &t.channel))
		t.channel = 0;
	if (nl_request(ifname, NL80211_CMD_GET_WIPHY, 0, nl_txpwr_cb, &t)) {
		*len = 0;
		return -1;
	}
	// as long as the radio reports, but never past the caller's buffer
	const int room = POLVEX_BUFSIZE / int(sizeof(polvex_txpwrlist_entry));
	int count = 0;
	auto *e = reinterpret_cast<polvex_txpwrlist_entry *>(buf);
	for (int dbm = 0; dbm < t.max && count < room - 1; dbm++, count++) {
		e[count].dbm = uint8_t(dbm);
		e[count].mw = uint16_t(polvex_dbm2mw(dbm));
	}
	e[count].dbm = uint8_t(t.max);
	e[count].mw = uint16_t(polvex_dbm2mw(t.max));
	count++;
	*len = count * int(sizeof(polvex_txpwrlist_entry));
	return 0;
}

int nl80211_freqlist(const char *ifname, char *buf, int *len)
{
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	if (wiphy_split(ifname, nl_freqlist_cb, &l)) {
		*len = 0;
		return -1;
	}
	*len = l.len;
	return 0;
}

int nl80211_countrylist(const char *, char *buf, int *len)
{
	auto *e = reinterpret_cast<polvex_country_entry *>(buf);
	int count = 0;
	for (const polvex_iso3166_entry *c = POLVEX_ISO3166_NAMES; c->iso3166; c++, count++) {
		e[count].iso3166 = c->iso3166;
		e[count].ccode[0] = char(c->iso3166 >> 8);
		e[count].ccode[1] = char(c->iso3166 & 0xff);
		e[count].ccode[2] = 0;
		e[count].ccode[3] = 0;
	}
	*len = count * int(sizeof(polvex_country_entry));
	return 0;
}

int nl80211_survey(const char *ifname, char *buf, int *len)
{
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	if (nl_request(ifname, NL80211_CMD_GET_SURVEY, NLM_F_DUMP, nl_survey_cb, &l))
		l.len = 0;
	*len = l.len;
	return 0;
}

int nl80211_lookup_phy(const char *section, char *buf)
{
	if (!section)
		return -1;
	int idx;
	if (starts(section, "path="))
		idx = nl_phy_index_by_path(section + 5);
	else if (starts(section, "macaddr="))
		idx = nl_phy_index_by_mac(section + 8);
	else
		idx = nl_phy_index_by_section(section);
	if (idx < 0)
		return -1;
	sprintf(buf, "phy%d", idx);
	return 0;
}

int nl80211_phy_path(const char *phyname, const char **path)
{
	if (!phyname || !starts(phyname, "phy") || strchr(phyname, '/'))
		return -1;
	*path = nl_phy_path(phyname);
	return *path ? 0 : -1;
}

void nl80211_close()
{
	nl_close();
}

} // namespace

extern "C" POLVEX_API const struct polvex_ops nl80211_ops = {
        .name = "nl80211",
        .probe = nl80211_probe,
        .mode = nl80211_mode,
        .channel = nl80211_channel,
        .center_chan1 = nl80211_center_chan1,
        .center_chan2 = nl80211_center_chan2,
        .frequency = nl80211_frequency,
        .frequency_offset = nl80211_frequency_offset,
        .txpower = nl80211_txpower,
        .txpower_offset = nl80211_txpower_offset,
        .bitrate = nl80211_bitrate,
        .signal = nl80211_signal,
        .noise = nl80211_noise,
        .quality = nl80211_quality,
        .quality_max = nl80211_quality_max,
        .mbssid_support = nl80211_mbssid_support,
        .hwmodelist = nl80211_hwmodelist,
        .htmodelist = nl80211_htmodelist,
        .htmode = nl80211_htmode,
        .ssid = nl80211_ssid,
        .bssid = nl80211_bssid,
        .country = nl80211_country,
        .hardware_id = nl80211_hardware_id,
        .hardware_name = nl80211_hardware_name,
        .encryption = nl80211_encryption,
        .phyname = nl80211_phyname,
        .assoclist = nl80211_assoclist,
        .txpwrlist = nl80211_txpwrlist,
        .scanlist = nl80211_scanlist,
        .freqlist = nl80211_freqlist,
        .countrylist = nl80211_countrylist,
        .survey = nl80211_survey,
        .lookup_phy = nl80211_lookup_phy,
        .phy_path = nl80211_phy_path,
        .close = nl80211_close,
};
