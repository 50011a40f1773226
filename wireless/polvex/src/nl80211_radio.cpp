// Radios, their network devices, device paths and wireless sections, and
// the generated hostapd file of a radio.
#include "hardware.h"
#include "nl80211.h"

#include <libdalk/dalk.h>
#include <linux/nl80211.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <glob.h>
#include <string>

namespace
{

char phy_buf[32];
char ifname_buf[16];
char path_buf[4096];

bool starts(const char *s, const char *prefix)
{
	return !strncmp(s, prefix, strlen(prefix));
}

int phy_number(const char *name)
{
	if (!starts(name, "phy"))
		return -1;
	char *end;
	long v = strtol(name + 3, &end, 10);
	return end != name + 3 && v >= 0 && v < 0x7fffffff ? int(v) : -1;
}

int radio_of(const char *name)
{
	if (starts(name, "phy"))
		return phy_number(name);
	if (starts(name, "radio"))
		return nl_phy_index_by_section(name);
	return -1;
}

} // namespace

int nl_phyname_cb(nl_msg *msg, void *arg)
{
	nlattr *tb[NL_ATTR_MAX + 1];
	char *buf = static_cast<char *>(arg);
	buf[0] = 0;
	if (nl_parse(msg, tb) && tb[NL80211_ATTR_WIPHY_NAME]) {
		size_t n = size_t(nla_len(tb[NL80211_ATTR_WIPHY_NAME]));
		if (n > sizeof(phy_buf) - 1)
			n = sizeof(phy_buf) - 1;
		memcpy(buf, nla_data(tb[NL80211_ATTR_WIPHY_NAME]), n);
		buf[n] = 0;
	}
	return NL_SKIP;
}

const char *nl_phy_of(const char *name)
{
	phy_buf[0] = 0;
	if (nl_request(name, NL80211_CMD_GET_WIPHY, 0, nl_phyname_cb, phy_buf) < 0)
		phy_buf[0] = 0;
	return phy_buf[0] ? phy_buf : nullptr;
}

const char *nl_ifname_of(const char *name)
{
	memset(ifname_buf, 0, sizeof(ifname_buf));
	if (!name)
		return nullptr;
	int phy = radio_of(name);
	if (phy < 0)
		return nullptr;
	DIR *d = opendir("/sys/class/net");
	if (!d)
		return nullptr;
	int best = -1;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.' || !polvex_name_ok(e->d_name))
			continue;
		std::string base = std::string("/sys/class/net/") + e->d_name;
		if (polvex_read_int((base + "/phy80211/index").c_str()) != phy)
			continue;
		int idx = polvex_read_int((base + "/ifindex").c_str());
		if (idx >= 0 && (best < 0 || idx < best)) {
			best = idx;
			polvex_copy(ifname_buf, sizeof(ifname_buf), e->d_name);
		}
	}
	closedir(d);
	return ifname_buf[0] ? ifname_buf : nullptr;
}

const char *nl_request_name(const char *name)
{
	if (name && (starts(name, "phy") || starts(name, "radio"))) {
		const char *dev = nl_ifname_of(name);
		if (dev)
			return dev;
	}
	return name;
}

const char *nl_phy_path(const char *phy)
{
	int idx = phy_number(phy);
	if (idx < 0 || strchr(phy, '/') || !polvex_name_ok(phy))
		return nullptr;
	std::string dev = std::string("/sys/class/ieee80211/") + phy + "/device";
	char real[PATH_MAX];
	if (!realpath(dev.c_str(), real) || !starts(real, "/sys/devices/"))
		return nullptr;
	const char *rest = real + strlen("/sys/devices/");
	if (starts(rest, "platform/") && strstr(rest, "/pci"))
		rest += strlen("platform/");
	polvex_copy(path_buf, sizeof(path_buf), rest);
	DIR *d = opendir((dev + "/ieee80211").c_str());
	if (!d)
		return path_buf;
	int lower = 0;
	while (dirent *e = readdir(d)) {
		int n = phy_number(e->d_name);
		if (n >= 0 && n < idx)
			lower++;
	}
	closedir(d);
	if (lower > 0) {
		size_t len = strlen(path_buf);
		snprintf(path_buf + len, sizeof(path_buf) - len, "+%d", lower);
	}
	return path_buf;
}

int nl_phy_index_by_path(const char *path)
{
	if (!path || !*path)
		return -1;
	size_t plen = strlen(path);
	DIR *d = opendir("/sys/class/ieee80211");
	if (!d)
		return -1;
	int found = -1;
	while (found < 0) {
		dirent *e = readdir(d);
		if (!e)
			break;
		if (e->d_name[0] == '.')
			continue;
		std::string name = e->d_name;
		const char *p = nl_phy_path(name.c_str());
		if (!p)
			continue;
		size_t l = strlen(p);
		if (l < plen || strcmp(p + l - plen, path))
			continue;
		found = polvex_read_int(("/sys/class/ieee80211/" + name + "/index").c_str());
	}
	closedir(d);
	return found;
}

int nl_phy_index_by_mac(const char *mac)
{
	if (!mac || !*mac)
		return -1;
	glob_t g;
	if (glob("/sys/class/ieee80211/*", 0, nullptr, &g))
		return -1;
	int found = -1;
	for (size_t k = 0; k < g.gl_pathc && found < 0; k++) {
		char addr[32];
		std::string base = g.gl_pathv[k];
		if (polvex_read_file((base + "/macaddress").c_str(), addr, sizeof(addr)) < 0)
			continue;
		if (fnmatch(mac, addr, FNM_CASEFOLD))
			continue;
		found = polvex_read_int((base + "/index").c_str());
	}
	globfree(&g);
	return found;
}

int nl_phy_index_by_section(const char *section)
{
	dalk_section *s = polvex_dalk_get_radio(section, "mac80211");
	int idx = -1;
	if (s) {
		idx = nl_phy_index_by_path(dalk_lookup_option_string(dalk_ctx, s, "path"));
		if (idx < 0)
			idx = nl_phy_index_by_mac(
			        dalk_lookup_option_string(dalk_ctx, s, "macaddr"));
		const char *phy = dalk_lookup_option_string(dalk_ctx, s, "phy");
		if (idx < 0 && phy && polvex_name_ok(phy))
			idx = polvex_read_int(
			        (std::string("/sys/class/ieee80211/") + phy + "/index").c_str());
	}
	polvex_dalk_free();
	return idx < 0 ? -1 : idx;
}

int nl_hostapd_read_file(const char *path, const char *ifname, hostapd_key *keys, int n)
{
	FILE *f = fopen(path, "re");
	if (!f)
		return 0;
	for (int k = 0; k < n; k++)
		memset(keys[k].buf, 0, keys[k].size);
	char line[128];
	bool matching = true;
	int hits = 0;
	while (polvex_read_line(f, line, sizeof(line))) {
		char *save = nullptr;
		char *key = strtok_r(line, " =\t\n", &save);
		char *val = strtok_r(nullptr, "\n", &save);
		if (!key || !val || !*key || *key == '#')
			continue;
		if (!strcmp(key, "interface") || !strcmp(key, "bss")) {
			matching = !strcmp(val, ifname);
			continue;
		}
		if (!matching)
			continue;
		for (int k = 0; k < n; k++)
			if (!strcmp(keys[k].key, key)) {
				polvex_copy(keys[k].buf, keys[k].size, val);
				hits++;
			}
	}
	fclose(f);
	return hits;
}

int nl_hostapd_read(const char *ifname, hostapd_key *keys, int n)
{
	int mode = 0;
	if (nl80211_ops.mode(ifname, &mode) ||
	    (mode != POLVEX_OPMODE_MASTER && mode != POLVEX_OPMODE_AP_VLAN))
		return 0;
	const char *phy = nl_phy_of(ifname);
	if (!phy || !polvex_name_ok(phy))
		return 0;
	std::string path = std::string("/var/run/hostapd-") + phy + ".conf";
	return nl_hostapd_read_file(path.c_str(), ifname, keys, n);
}

int nl_hostapd_frequency(const char *hw_mode, const char *channel)
{
	int c = atoi(channel);
	if (hw_mode[0] == 'a') {
		if (hw_mode[1] == 'd')
			return c * 2160 + 56160;
		return (c >= 182 && c <= 196) ? c * 5 + 4000 : c * 5 + 5000;
	}
	if (c == 14)
		return 2484;
	if (c < 14)
		return c * 5 + 2407;
	return 0;
}
