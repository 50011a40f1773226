// Scan results: through the supplicant when it runs on the interface,
// else by an nl80211 scan, if need be on a temporary station interface.
#include "nl80211.h"
#include "wpa_ctrl.h"

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// a radio that never reports the end of its scan
constexpr int scan_wait_seconds = 15;

nla_policy bss_policy[NL_BSS_MAX + 1];

void init_policy()
{
	if (bss_policy[NL80211_BSS_FREQUENCY].type)
		return;
	bss_policy[NL80211_BSS_BSSID].minlen = 6;
	bss_policy[NL80211_BSS_FREQUENCY].type = NLA_U32;
	bss_policy[NL80211_BSS_CAPABILITY].type = NLA_U16;
	bss_policy[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
}

bool starts(const char *s, const char *prefix)
{
	return !strncmp(s, prefix, strlen(prefix));
}

int clamp_quality(int s)
{
	return (s < -110 ? -110 : s > -40 ? -40 : s) + 110;
}

bool is_up(const char *ifname)
{
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	ifreq ifr = {};
	polvex_copy(ifr.ifr_name, sizeof(ifr.ifr_name), ifname);
	bool up = !ioctl(fd, SIOCGIFFLAGS, &ifr) && (ifr.ifr_flags & IFF_UP);
	close(fd);
	return up;
}

int nl_scan(const char *ifname, char *buf, int *len)
{
	*len = 0;
	// joined before the trigger, so that the end of a quick scan is not missed
	if (nl_scan_group_join())
		return -1;
	int r = nl_request(ifname, NL80211_CMD_TRIGGER_SCAN, 0, nullptr, nullptr);
	if (!r)
		r = nl_scan_wait(scan_wait_seconds);

	nl_scan_group_leave();
	if (r)
		return -1;
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	if (nl_request(ifname, NL80211_CMD_GET_SCAN, NLM_F_DUMP, nl_bss_cb, &l))
		return -1;
	*len = l.len;
	return 0;
}

// A temporary station interface beside `name`, or null when the kernel
// refused it (also when the name is taken: an interface we did not make is
// never renumbered or deleted).
const char *tmp_iface_add(const char *name)
{
	static char tmp[IFNAMSIZ];
	snprintf(tmp, sizeof(tmp), "tmp.%s", name);
	if (if_nametoindex(tmp))
		return nullptr;
	int r = nl_request_new_iface(name, tmp, NL80211_IFTYPE_STATION);
	if (r)
		return nullptr;
	char path[80];
	snprintf(path, sizeof(path), "/proc/sys/net/ipv6/conf/%s/disable_ipv6", tmp);
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		ssize_t w = write(fd, "0\n", 2);
		(void)w;
		close(fd);
	}
	return tmp;
}

void tmp_iface_del(const char *tmp)
{
	nl_request(tmp, NL80211_CMD_DEL_INTERFACE, 0, nullptr, nullptr);
}

// The radio's daemon is told to reconfigure, when the pid file names it.
void signal_radio_daemon(const char *phy)
{
	char path[64], num[33];
	snprintf(path, sizeof(path), "/var/run/wifi-%s.pid", phy);
	if (polvex_read_file(path, num, sizeof(num)) <= 0)
		return;
	char *end;
	long pid = strtol(num, &end, 10);
	if (pid <= 0 || pid > 0x3fffffff)
		return;
	// a stale pid file must not signal whatever process reused the number
	char comm_path[48], comm[32];
	snprintf(comm_path, sizeof(comm_path), "/proc/%ld/comm", pid);
	if (polvex_read_file(comm_path, comm, sizeof(comm)) <= 0 ||
	    (strcmp(comm, "wpa_supplicant") && strcmp(comm, "hostapd") && strcmp(comm, "wpad")))
		return;
	kill(pid_t(pid), SIGHUP);
}

} // namespace

void nl_bss_elements(polvex_scanlist_entry *e, const uint8_t *ie, int left)
{
	static const uint8_t ms_oui[3] = {0x00, 0x50, 0xf2};
	while (left >= 2 && ie[1] <= left - 2) {
		uint8_t id = ie[0], n = ie[1];
		const uint8_t *b = ie + 2;
		switch (id) {
		case 0:
		case 114:
			if (!e->ssid[0]) {
				size_t k = n > POLVEX_ESSID_MAX_SIZE ? POLVEX_ESSID_MAX_SIZE : n;
				memcpy(e->ssid, b, k);
				e->ssid[k] = 0;
			}
			break;
		case 48:
			polvex_parse_rsn(&e->crypto, const_cast<uint8_t *>(b), n,
			                 POLVEX_CIPHER_CCMP, POLVEX_KMGMT_8021x);
			break;
		case 221:
			if (n >= 4 && !memcmp(b, ms_oui, 3) && b[3] == 1)
				polvex_parse_rsn(&e->crypto, const_cast<uint8_t *>(b + 4),
				                 uint8_t(n - 4), POLVEX_CIPHER_TKIP,
				                 POLVEX_KMGMT_PSK);
			break;
		case 61:
			if (n >= 3) {
				e->ht_chan_info.primary_chan = b[0];
				e->ht_chan_info.secondary_chan_off = b[1] & 3;
				e->ht_chan_info.chan_width = (b[2] >> 2) & 1;
			}
			break;
		case 192:
			if (n >= 3) {
				e->vht_chan_info.chan_width = b[0];
				e->vht_chan_info.center_chan_1 = b[1];
				e->vht_chan_info.center_chan_2 = b[2];
			}
			break;
		}
		left -= n + 2;
		ie += n + 2;
	}
}

int nl_bss_cb(nl_msg *msg, void *arg)
{
	init_policy();
	nl_list *l = static_cast<nl_list *>(arg);
	if (l->len + int(sizeof(polvex_scanlist_entry)) > l->size)
		return NL_SKIP;
	nlattr *tb[NL_ATTR_MAX + 1];
	nlattr *bss[NL_BSS_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_BSS] ||
	    nla_parse_nested(bss, NL_BSS_MAX, tb[NL80211_ATTR_BSS], bss_policy) ||
	    !bss[NL80211_BSS_BSSID])
		return NL_SKIP;
	polvex_scanlist_entry *e = reinterpret_cast<polvex_scanlist_entry *>(l->buf + l->len);
	memset(e, 0, sizeof(*e));
	memcpy(e->mac, nla_data(bss[NL80211_BSS_BSSID]), 6);
	uint16_t capa = bss[NL80211_BSS_CAPABILITY] ? nla_get_u16(bss[NL80211_BSS_CAPABILITY]) : 0;
	e->mode = capa & 0x0002   ? POLVEX_OPMODE_ADHOC
	          : capa & 0x0001 ? POLVEX_OPMODE_MASTER
	                          : POLVEX_OPMODE_MESHPOINT;
	if (capa & 0x0010)
		e->crypto.enabled = 1;
	if (bss[NL80211_BSS_FREQUENCY])
		e->channel =
		        uint8_t(polvex_freq2channel(int(nla_get_u32(bss[NL80211_BSS_FREQUENCY]))));
	if (nlattr *ies = bss[NL80211_BSS_INFORMATION_ELEMENTS])
		nl_bss_elements(e, static_cast<const uint8_t *>(nla_data(ies)), nla_len(ies));
	if (bss[NL80211_BSS_SIGNAL_MBM]) {
		int s = int(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM])) / 100;
		e->signal = uint8_t(s);
		e->quality = uint8_t(clamp_quality(s));
		e->quality_max = 70;
	}
	if (e->crypto.enabled && !e->crypto.wpa_version) {
		e->crypto.auth_algs = POLVEX_AUTH_OPEN | POLVEX_AUTH_SHARED;
		e->crypto.pair_ciphers = POLVEX_CIPHER_WEP40 | POLVEX_CIPHER_WEP104;
	}
	l->len += int(sizeof(*e));
	return NL_SKIP;
}

int nl80211_scanlist(const char *ifname, char *buf, int *len)
{
	*len = 0;
	if (!ifname || !polvex_name_ok(ifname))
		return -1;
	if (starts(ifname, "radio")) {
		if (const char *dev = nl_ifname_of(ifname))
			return nl80211_scanlist(dev, buf, len);
		if (const char *tmp = tmp_iface_add(ifname)) {
			char name[IFNAMSIZ];
			polvex_copy(name, sizeof(name), tmp);
			int r = nl80211_scanlist(name, buf, len);
			tmp_iface_del(name);
			return r;
		}
	}
	if (!wpa_ctrl_scan(ifname, buf, len))
		return 0;
	int mode;
	if (!nl80211_ops.mode(ifname, &mode) &&
	    (mode == POLVEX_OPMODE_MASTER || mode == POLVEX_OPMODE_ADHOC ||
	     mode == POLVEX_OPMODE_CLIENT || mode == POLVEX_OPMODE_MONITOR) &&
	    polvex_ifup(ifname))
		return nl_scan(ifname, buf, len);
	if (starts(ifname, "tmp.")) {
		if (!polvex_ifup(ifname))
			return -1;
		int r = nl_scan(ifname, buf, len);
		polvex_ifdown(ifname);
		return r;
	}
	const char *t = tmp_iface_add(ifname);
	if (!t)
		return -1;
	char tmp[IFNAMSIZ];
	polvex_copy(tmp, sizeof(tmp), t);
	int r = -1;
	polvex_ifmac(tmp);
	if (polvex_ifup(tmp)) {
		r = nl_scan(tmp, buf, len);
		polvex_ifdown(tmp);
	} else if (is_up(ifname) && polvex_ifdown(ifname)) {
		// an interface the administrator had down stays down
		if (polvex_ifup(tmp)) {
			r = nl_scan(tmp, buf, len);
			polvex_ifdown(tmp);
		}
		polvex_ifup(ifname);
		if (const char *phy = nl_phy_of(ifname))
			signal_radio_daemon(phy);
	}
	tmp_iface_del(tmp);
	return r;
}
