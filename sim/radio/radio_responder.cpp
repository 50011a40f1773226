// The nl80211 family as the kernel's cfg80211 would answer it, for the
// simulated radios: family look-up, protocol features, the wiphy dump,
// the regulatory domain and interfaces made as real tap devices.
#include "radio_responder.h"

#include "radio_bss.h"
#include "radio_model.h"
#include "radio_stations.h"

#include <linux/genetlink.h>
#include <linux/if_tun.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char *const groups[] = {NL80211_MULTICAST_GROUP_CONFIG, NL80211_MULTICAST_GROUP_SCAN,
                              NL80211_MULTICAST_GROUP_REG, NL80211_MULTICAST_GROUP_MLME,
                              NL80211_MULTICAST_GROUP_VENDOR};
constexpr uint32_t first_group = SIM_NL80211_CONFIG_GROUP;

struct state_lock {
	int fd = -1;
	state_lock()
	{
		std::string dir = radio_dir();
		mkdir(dir.c_str(), 0755);
		fd = open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
		if (fd >= 0)
			flock(fd, LOCK_EX);
	}
	~state_lock()
	{
		if (fd >= 0)
			close(fd);
	}
};

// A nested attribute without NLA_F_NESTED, as cfg80211 writes them: its
// readers take the attribute type of a band or frequency as its number.
nlattr *nest(nl_msg *m, int type)
{
	nlattr *a = nla_nest_start(m, type);
	if (a)
		a->nla_type &= ~NLA_F_NESTED;
	return a;
}

void push(nl_msg *m, std::vector<sim_datagram> *out)
{
	nlmsghdr *h = nlmsg_hdr(m);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(h);
	out->emplace_back(b, b + h->nlmsg_len);
	nlmsg_free(m);
}

void push_error(const nlmsghdr *req, uint32_t portid, int error, std::vector<sim_datagram> *out)
{
	nl_msg *m = nlmsg_alloc_simple(NLMSG_ERROR, 0);
	if (!m)
		return;
	nlmsgerr e{};
	e.error = error;
	e.msg = *req;
	nlmsg_hdr(m)->nlmsg_seq = req->nlmsg_seq;
	nlmsg_hdr(m)->nlmsg_pid = portid;
	nlmsg_append(m, &e, sizeof(e), NLMSG_ALIGNTO);
	push(m, out);
}

void push_done(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	nl_msg *m = nlmsg_alloc_simple(NLMSG_DONE, NLM_F_MULTI);
	if (!m)
		return;
	int zero = 0;
	nlmsg_hdr(m)->nlmsg_seq = req->nlmsg_seq;
	nlmsg_hdr(m)->nlmsg_pid = portid;
	nlmsg_append(m, &zero, sizeof(zero), NLMSG_ALIGNTO);
	push(m, out);
}

nl_msg *reply(const nlmsghdr *req, uint32_t portid, int family, int flags, uint8_t cmd)
{
	nl_msg *m = nlmsg_alloc_size(65536);
	if (m && !genlmsg_put(m, portid, req->nlmsg_seq, family, 0, flags, cmd, 1)) {
		nlmsg_free(m);
		return nullptr;
	}
	return m;
}

const char *attr_string(nlattr *a)
{
	if (!a || nla_len(a) < 1)
		return nullptr;
	const char *d = static_cast<const char *>(nla_data(a));
	return memchr(d, 0, nla_len(a)) ? d : nullptr;
}

void answer_family(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	nl_msg *m = reply(req, portid, GENL_ID_CTRL, 0, CTRL_CMD_NEWFAMILY);
	if (!m)
		return;
	nla_put_u16(m, CTRL_ATTR_FAMILY_ID, SIM_NL80211_FAMILY);
	nla_put_string(m, CTRL_ATTR_FAMILY_NAME, NL80211_GENL_NAME);
	nla_put_u32(m, CTRL_ATTR_VERSION, 1);
	nla_put_u32(m, CTRL_ATTR_HDRSIZE, 0);
	nla_put_u32(m, CTRL_ATTR_MAXATTR, NL80211_ATTR_MAX);
	nlattr *gs = nest(m, CTRL_ATTR_MCAST_GROUPS);
	uint32_t id = first_group;
	int n = 1;
	for (const char *g : groups) {
		nlattr *e = nest(m, n++);
		nla_put_u32(m, CTRL_ATTR_MCAST_GRP_ID, id++);
		nla_put_string(m, CTRL_ATTR_MCAST_GRP_NAME, g);
		nla_nest_end(m, e);
	}
	nla_nest_end(m, gs);
	push(m, out);
	if (req->nlmsg_flags & NLM_F_ACK)
		push_error(req, portid, 0, out);
}

void put_flags(nl_msg *m, int type, const uint32_t *types, int n)
{
	nlattr *a = nest(m, type);
	for (int i = 0; i < n; i++)
		nla_put_flag(m, types[i]);
	nla_nest_end(m, a);
}

const uint32_t ap_types[] = {NL80211_IFTYPE_STATION, NL80211_IFTYPE_ADHOC,
                             NL80211_IFTYPE_AP,      NL80211_IFTYPE_AP_VLAN,
                             NL80211_IFTYPE_MONITOR, NL80211_IFTYPE_MESH_POINT};

void put_band(nl_msg *m, const radio_band &b)
{
	nlattr *band = nest(m, b.index);
	if (b.ht_capa) {
		uint8_t mcs[16] = {0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0};
		nla_put(m, NL80211_BAND_ATTR_HT_MCS_SET, sizeof(mcs), mcs);
		nla_put_u16(m, NL80211_BAND_ATTR_HT_CAPA, b.ht_capa);
		nla_put_u8(m, NL80211_BAND_ATTR_HT_AMPDU_FACTOR, 3);
		nla_put_u8(m, NL80211_BAND_ATTR_HT_AMPDU_DENSITY, 6);
	}
	if (b.vht_capa) {
		uint8_t vmcs[8] = {0xea, 0xff, 0, 0, 0xea, 0xff, 0, 0};
		nla_put(m, NL80211_BAND_ATTR_VHT_MCS_SET, sizeof(vmcs), vmcs);
		nla_put_u32(m, NL80211_BAND_ATTR_VHT_CAPA, b.vht_capa);
	}
	if (b.he_mac) {
		nlattr *ift = nest(m, NL80211_BAND_ATTR_IFTYPE_DATA);
		nlattr *e = nest(m, 1);
		const uint32_t t[] = {NL80211_IFTYPE_AP, NL80211_IFTYPE_STATION};
		put_flags(m, NL80211_BAND_IFTYPE_ATTR_IFTYPES, t, 2);
		nla_put(m, NL80211_BAND_IFTYPE_ATTR_HE_CAP_MAC, 6, b.he_mac);
		nla_put(m, NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY, 11, b.he_phy);
		uint8_t hmcs[4] = {0xfa, 0xff, 0xfa, 0xff};
		nla_put(m, NL80211_BAND_IFTYPE_ATTR_HE_CAP_MCS_SET, sizeof(hmcs), hmcs);
		nla_nest_end(m, e);
		nla_nest_end(m, ift);
	}
	nlattr *fs = nest(m, NL80211_BAND_ATTR_FREQS);
	for (int i = 0; i < b.n_freqs; i++) {
		const radio_freq &f = b.freqs[i];
		nlattr *e = nest(m, i);
		nla_put_u32(m, NL80211_FREQUENCY_ATTR_FREQ, f.mhz);
		nla_put_u32(m, NL80211_FREQUENCY_ATTR_MAX_TX_POWER, f.max_mbm);
		if (f.no_ir)
			nla_put_flag(m, NL80211_FREQUENCY_ATTR_NO_IR);
		if (f.radar) {
			nla_put_flag(m, NL80211_FREQUENCY_ATTR_RADAR);
			nla_put_u32(m, NL80211_FREQUENCY_ATTR_DFS_STATE, NL80211_DFS_USABLE);
		}
		nla_nest_end(m, e);
	}
	nla_nest_end(m, fs);
	nlattr *rs = nest(m, NL80211_BAND_ATTR_RATES);
	for (int i = 0; i < b.n_rates; i++) {
		nlattr *e = nest(m, i);
		nla_put_u32(m, NL80211_BITRATE_ATTR_RATE, b.rates[i]);
		nla_nest_end(m, e);
	}
	nla_nest_end(m, rs);
	nla_nest_end(m, band);
}

void put_wiphy(nl_msg *m, const radio_phy &p)
{
	char name[16];
	snprintf(name, sizeof(name), "phy%u", p.index);
	nla_put_u32(m, NL80211_ATTR_WIPHY, p.index);
	nla_put_string(m, NL80211_ATTR_WIPHY_NAME, name);
	nla_put_u32(m, NL80211_ATTR_GENERATION, 1);
	nla_put_u8(m, NL80211_ATTR_MAX_NUM_SCAN_SSIDS, 4);
	nla_put_u32(m, NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, p.fx->antenna_mask);
	nla_put_u32(m, NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX, p.fx->antenna_mask);
	nla_put_u32(m, NL80211_ATTR_WIPHY_ANTENNA_TX,
	            p.set.antenna_tx ? p.set.antenna_tx : p.fx->antenna_mask);
	nla_put_u32(m, NL80211_ATTR_WIPHY_ANTENNA_RX,
	            p.set.antenna_rx ? p.set.antenna_rx : p.fx->antenna_mask);
	nla_put_u32(m, NL80211_ATTR_WIPHY_FRAG_THRESHOLD, p.set.frag);
	nla_put_u32(m, NL80211_ATTR_WIPHY_RTS_THRESHOLD, p.set.rts);
	nla_put_u8(m, NL80211_ATTR_WIPHY_COVERAGE_CLASS, uint8_t(p.set.coverage));
	put_flags(m, NL80211_ATTR_SUPPORTED_IFTYPES, ap_types, 6);
	nlattr *bands = nest(m, NL80211_ATTR_WIPHY_BANDS);
	for (int i = 0; i < p.fx->n_bands; i++)
		put_band(m, p.fx->bands[i]);
	nla_nest_end(m, bands);
	// AP and station together, up to eight interfaces on one channel
	nlattr *combs = nest(m, NL80211_ATTR_INTERFACE_COMBINATIONS);
	nlattr *c = nest(m, 1);
	nlattr *lims = nest(m, NL80211_IFACE_COMB_LIMITS);
	nlattr *l1 = nest(m, 1);
	nla_put_u32(m, NL80211_IFACE_LIMIT_MAX, 8);
	const uint32_t t1[] = {NL80211_IFTYPE_AP, NL80211_IFTYPE_MESH_POINT};
	put_flags(m, NL80211_IFACE_LIMIT_TYPES, t1, 2);
	nla_nest_end(m, l1);
	nlattr *l2 = nest(m, 2);
	nla_put_u32(m, NL80211_IFACE_LIMIT_MAX, 1);
	const uint32_t t2[] = {NL80211_IFTYPE_STATION, NL80211_IFTYPE_ADHOC};
	put_flags(m, NL80211_IFACE_LIMIT_TYPES, t2, 2);
	nla_nest_end(m, l2);
	nla_nest_end(m, lims);
	nla_put_u32(m, NL80211_IFACE_COMB_MAXNUM, 8);
	nla_put_u32(m, NL80211_IFACE_COMB_NUM_CHANNELS, 1);
	nla_nest_end(m, c);
	nla_nest_end(m, combs);
	uint8_t ext[(NUM_NL80211_EXT_FEATURES + 7) / 8] = {};
	if (p.fx->ftm_responder)
		ext[NL80211_EXT_FEATURE_ENABLE_FTM_RESPONDER / 8] |=
		        1 << (NL80211_EXT_FEATURE_ENABLE_FTM_RESPONDER % 8);
	nla_put(m, NL80211_ATTR_EXT_FEATURES, sizeof(ext), ext);
}

// Events waiting for the sockets of this process that joined their group.
std::vector<sim_event> pending_events;

const radio_phy *phy_by_index(const radio_state &st, uint32_t idx)
{
	for (const radio_phy &p : st.phys)
		if (p.index == idx)
			return &p;
	return nullptr;
}

// The phy's transmit power in mBm: the fixed level, else the highest the
// regulatory rules allow here.
uint32_t tx_power_of(const radio_state &st, uint32_t phy);

void put_iface(nl_msg *m, const radio_iface &i, const radio_state &st)
{
	nla_put_u32(m, NL80211_ATTR_IFINDEX, i.ifindex);
	nla_put_string(m, NL80211_ATTR_IFNAME, i.name.c_str());
	nla_put_u32(m, NL80211_ATTR_WIPHY, i.phy);
	nla_put_u32(m, NL80211_ATTR_IFTYPE, i.iftype);
	nla_put_u64(m, NL80211_ATTR_WDEV, (uint64_t(i.phy) << 32) | i.ifindex);
	// the link's own address, as cfg80211 follows a changed one
	std::string mac_text = i.mac;
	char abuf[32] = {};
	if (FILE *af = fopen(("/sys/class/net/" + i.name + "/address").c_str(), "r")) {
		if (fgets(abuf, sizeof(abuf), af) && strlen(abuf) >= 17)
			mac_text.assign(abuf, 17);
		fclose(af);
	}
	unsigned b[6] = {};
	if (sscanf(mac_text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4],
	           &b[5]) == 6) {
		uint8_t mac[6];
		for (int k = 0; k < 6; k++)
			mac[k] = uint8_t(b[k]);
		nla_put(m, NL80211_ATTR_MAC, 6, mac);
	}
	nla_put_u32(m, NL80211_ATTR_GENERATION, 1);
	nla_put_u8(m, NL80211_ATTR_4ADDR, uint8_t(i.use_4addr));
	if (!i.ssid.empty())
		nla_put(m, NL80211_ATTR_SSID, int(i.ssid.size()), i.ssid.data());
	if (i.freq) {
		nla_put_u32(m, NL80211_ATTR_WIPHY_FREQ, i.freq);
		nla_put_u32(m, NL80211_ATTR_CHANNEL_WIDTH, i.width);
		nla_put_u32(m, NL80211_ATTR_CENTER_FREQ1, i.center1 ? i.center1 : i.freq);
		// the HT operation mode of the older interface
		uint32_t ct = NL80211_CHAN_NO_HT;
		if (i.width == NL80211_CHAN_WIDTH_20)
			ct = NL80211_CHAN_HT20;
		else if (i.width == NL80211_CHAN_WIDTH_40)
			ct = i.center1 > i.freq ? NL80211_CHAN_HT40PLUS : NL80211_CHAN_HT40MINUS;
		nla_put_u32(m, NL80211_ATTR_WIPHY_CHANNEL_TYPE, ct);
	}
	nla_put_u32(m, NL80211_ATTR_WIPHY_TX_POWER_LEVEL, tx_power_of(st, i.phy));
}

// Sets the link address of a network device.
void set_link_address(const std::string &name, const std::string &mac)
{
	unsigned b[6];
	if (sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
		return;
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return;
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name.c_str());
	ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
	for (int k = 0; k < 6; k++)
		ifr.ifr_hwaddr.sa_data[k] = char(b[k]);
	ioctl(s, SIOCSIFHWADDR, &ifr);
	close(s);
}

// A tap device of that name, kept after this process ends (persist on),
// or removed (persist off).
int tap_persist(const std::string &name, bool on)
{
	int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	ifreq ifr{};
	ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name.c_str());
	int r = 0;
	if (ioctl(fd, TUNSETIFF, &ifr) < 0 || ioctl(fd, TUNSETPERSIST, on ? 1 : 0) < 0)
		r = -errno;
	close(fd);
	return r;
}

uint32_t tx_power_of(const radio_state &st, uint32_t phy)
{
	for (const radio_phy &p : st.phys)
		if (p.index == phy && p.set.txpower_setting != NL80211_TX_POWER_AUTOMATIC)
			return p.set.txpower_mbm;
	return 2000;
}

std::string phy_sys(uint32_t phy, const std::string &leaf)
{
	return "/sys/class/ieee80211/phy" + std::to_string(phy) + "/" + leaf;
}

// The phy's address as its sysfs tree has it; a fixed one without the tree.
std::string phy_mac(uint32_t phy)
{
	char buf[32] = {};
	FILE *f = fopen(phy_sys(phy, "macaddress").c_str(), "r");
	if (f) {
		if (!fgets(buf, sizeof(buf), f))
			buf[0] = 0;
		fclose(f);
	}
	std::string mac(buf);
	while (!mac.empty() && (mac.back() == '\n' || mac.back() == ' '))
		mac.pop_back();
	return mac.size() == 17 ? mac : "02:00:00:00:00:0" + std::to_string(phy % 10);
}

// /sys/class/net/<name> of an interface of a phy, as cfg80211 has it: the
// device's own attributes, phy80211 and device. The kernel's directory is
// kept aside and a tmpfs over it links back to each of its entries.
void sys_net_add(const std::string &name, uint32_t phy)
{
	char real[PATH_MAX], phydir[PATH_MAX], devdir[PATH_MAX];
	if (!realpath(("/sys/class/net/" + name).c_str(), real) ||
	    !realpath(phy_sys(phy, "").c_str(), phydir) ||
	    !realpath(phy_sys(phy, "device").c_str(), devdir))
		return;
	std::string keep = radio_dir() + "/sysnet";
	mkdir(keep.c_str(), 0755);
	keep += "/" + name;
	mkdir(keep.c_str(), 0755);
	if (mount(real, keep.c_str(), nullptr, MS_BIND, nullptr) < 0)
		return;
	if (mount("sysnet", real, "tmpfs", 0, "mode=0755") < 0) {
		umount2(keep.c_str(), MNT_DETACH);
		return;
	}
	if (DIR *d = opendir(keep.c_str())) {
		while (dirent *e = readdir(d)) {
			std::string n = e->d_name;
			if (n == "." || n == ".." || n == "phy80211" || n == "device")
				continue;
			symlink((keep + "/" + n).c_str(), (std::string(real) + "/" + n).c_str());
		}
		closedir(d);
	}
	symlink(phydir, (std::string(real) + "/phy80211").c_str());
	symlink(devdir, (std::string(real) + "/device").c_str());
}

void sys_net_remove(const std::string &name)
{
	char real[PATH_MAX];
	std::string keep = radio_dir() + "/sysnet/" + name;
	if (realpath(("/sys/class/net/" + name).c_str(), real))
		umount2(real, MNT_DETACH);
	umount2(keep.c_str(), MNT_DETACH);
	rmdir(keep.c_str());
}

int new_interface(radio_state *st, nlattr **tb, radio_iface *made)
{
	if (!tb[NL80211_ATTR_WIPHY] || !tb[NL80211_ATTR_IFNAME])
		return -EINVAL;
	const radio_phy *p = phy_by_index(*st, nla_get_u32(tb[NL80211_ATTR_WIPHY]));
	const char *name = attr_string(tb[NL80211_ATTR_IFNAME]);
	if (!p)
		return -ENODEV;
	if (!name || !*name || strlen(name) >= IFNAMSIZ || strchr(name, '/'))
		return -EINVAL;
	// the kernel's answer for a name in use
	if (if_nametoindex(name))
		return -ENFILE;
	int r = tap_persist(name, true);
	if (r < 0)
		return r;
	radio_iface i;
	i.name = name;
	i.ifindex = if_nametoindex(name);
	i.phy = p->index;
	i.iftype = tb[NL80211_ATTR_IFTYPE] ? nla_get_u32(tb[NL80211_ATTR_IFTYPE])
	                                   : uint32_t(NL80211_IFTYPE_STATION);
	i.mac = phy_mac(p->index);
	set_link_address(i.name, i.mac);
	st->ifaces.push_back(i);
	// the phy's device lists its network interfaces
	mkdir(phy_sys(p->index, "device/net/" + i.name).c_str(), 0755);
	sys_net_add(i.name, p->index);
	*made = i;
	return radio_save(*st);
}

int del_interface(radio_state *st, nlattr **tb)
{
	if (!tb[NL80211_ATTR_IFINDEX])
		return -EINVAL;
	uint32_t idx = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
	for (size_t k = 0; k < st->ifaces.size(); k++)
		if (st->ifaces[k].ifindex == idx) {
			sys_net_remove(st->ifaces[k].name);
			int r = tap_persist(st->ifaces[k].name, false);
			if (r < 0)
				return r;
			rmdir(phy_sys(st->ifaces[k].phy, "device/net/" + st->ifaces[k].name)
			              .c_str());
			st->ifaces.erase(st->ifaces.begin() + long(k));
			return radio_save(*st);
		}
	return -ENODEV;
}

void put_reg(nl_msg *m, const radio_state &st)
{
	nla_put_string(m, NL80211_ATTR_REG_ALPHA2, st.country.c_str());
	nla_put_u8(m, NL80211_ATTR_DFS_REGION, NL80211_DFS_UNSET);
	struct rule {
		uint32_t start, end, bw, eirp, flags;
	};
	const rule rules[] = {
	        {2402000, 2472000, 40000, 2000, 0},
	        {5170000, 5250000, 80000, 2000, NL80211_RRF_NO_IR | NL80211_RRF_AUTO_BW},
	        {5250000, 5330000, 80000, 2000,
	         NL80211_RRF_NO_IR | NL80211_RRF_DFS | NL80211_RRF_AUTO_BW},
	        {5490000, 5730000, 160000, 2000, NL80211_RRF_NO_IR | NL80211_RRF_DFS},
	        {5735000, 5835000, 80000, 2000, NL80211_RRF_NO_IR},
	        {5925000, 7125000, 160000, 2000, NL80211_RRF_NO_IR},
	};
	nlattr *rs = nest(m, NL80211_ATTR_REG_RULES);
	int n = 0;
	for (const rule &r : rules) {
		nlattr *e = nest(m, n++);
		nla_put_u32(m, NL80211_ATTR_REG_RULE_FLAGS, r.flags);
		nla_put_u32(m, NL80211_ATTR_FREQ_RANGE_START, r.start);
		nla_put_u32(m, NL80211_ATTR_FREQ_RANGE_END, r.end);
		nla_put_u32(m, NL80211_ATTR_FREQ_RANGE_MAX_BW, r.bw);
		nla_put_u32(m, NL80211_ATTR_POWER_RULE_MAX_ANT_GAIN, 0);
		nla_put_u32(m, NL80211_ATTR_POWER_RULE_MAX_EIRP, r.eirp);
		nla_nest_end(m, e);
	}
	nla_nest_end(m, rs);
}

// An acknowledgement when asked for, an error always.
void ack(const nlmsghdr *req, uint32_t portid, int r, std::vector<sim_datagram> *out)
{
	if (r < 0 || (req->nlmsg_flags & NLM_F_ACK))
		push_error(req, portid, r, out);
}

radio_iface *iface_of(radio_state *st, nlattr **tb)
{
	if (!tb[NL80211_ATTR_IFINDEX])
		return nullptr;
	uint32_t idx = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
	for (radio_iface &i : st->ifaces)
		if (i.ifindex == idx)
			return &i;
	return nullptr;
}

radio_phy *phy_of(radio_state *st, nlattr **tb)
{
	uint32_t idx;
	if (tb[NL80211_ATTR_WIPHY]) {
		idx = nla_get_u32(tb[NL80211_ATTR_WIPHY]);
	} else {
		radio_iface *i = iface_of(st, tb);
		if (!i)
			return nullptr;
		idx = i->phy;
	}
	for (radio_phy &p : st->phys)
		if (p.index == idx)
			return &p;
	return nullptr;
}

const radio_freq *freq_of(const radio_phy &p, uint32_t mhz)
{
	for (int b = 0; b < p.fx->n_bands; b++)
		for (int f = 0; f < p.fx->bands[b].n_freqs; f++)
			if (p.fx->bands[b].freqs[f].mhz == mhz)
				return &p.fx->bands[b].freqs[f];
	return nullptr;
}

uint32_t u32_or(nlattr **tb, int type, uint32_t dflt)
{
	return tb[type] && nla_len(tb[type]) >= 4 ? nla_get_u32(tb[type]) : dflt;
}

int set_iface(radio_state *st, uint8_t cmd, nlattr **tb);

int set_wiphy(radio_state *st, nlattr **tb)
{
	radio_phy *p = phy_of(st, tb);
	if (!p)
		return -ENODEV;
	radio_wiphy_settings &v = p->set;
	if (tb[NL80211_ATTR_WIPHY_TX_POWER_SETTING]) {
		v.txpower_setting = nla_get_u32(tb[NL80211_ATTR_WIPHY_TX_POWER_SETTING]);
		if (v.txpower_setting == NL80211_TX_POWER_AUTOMATIC)
			v.txpower_mbm = 0;
		else if (!tb[NL80211_ATTR_WIPHY_TX_POWER_LEVEL])
			return -EINVAL;
		else
			v.txpower_mbm = nla_get_u32(tb[NL80211_ATTR_WIPHY_TX_POWER_LEVEL]);
	}
	v.frag = u32_or(tb, NL80211_ATTR_WIPHY_FRAG_THRESHOLD, v.frag);
	v.rts = u32_or(tb, NL80211_ATTR_WIPHY_RTS_THRESHOLD, v.rts);
	if (tb[NL80211_ATTR_WIPHY_ANTENNA_TX] || tb[NL80211_ATTR_WIPHY_ANTENNA_RX]) {
		// the hardware keeps to the antennas it has
		uint32_t tx = u32_or(tb, NL80211_ATTR_WIPHY_ANTENNA_TX, 0) & p->fx->antenna_mask;
		uint32_t rx = u32_or(tb, NL80211_ATTR_WIPHY_ANTENNA_RX, 0) & p->fx->antenna_mask;
		if (!tx || !rx)
			return -EINVAL;
		v.antenna_tx = tx;
		v.antenna_rx = rx;
	}
	if (tb[NL80211_ATTR_WIPHY_COVERAGE_CLASS])
		v.coverage = nla_get_u8(tb[NL80211_ATTR_WIPHY_COVERAGE_CLASS]);
	if (tb[NL80211_ATTR_WIPHY_DYN_ACK])
		v.coverage = 0;
	if (tb[NL80211_ATTR_WIPHY_FREQ]) {
		// the channel of a monitor or mesh interface
		radio_iface *i = iface_of(st, tb);
		if (!i)
			return -EINVAL;
		int r = set_iface(st, NL80211_CMD_SET_CHANNEL, tb);
		if (r < 0)
			return r;
	}
	return radio_save(*st);
}

int set_iface(radio_state *st, uint8_t cmd, nlattr **tb)
{
	radio_iface *i = iface_of(st, tb);
	if (!i)
		return -ENODEV;
	radio_phy *p = phy_of(st, tb);
	if (!p)
		return -ENODEV;
	switch (cmd) {
	case NL80211_CMD_SET_INTERFACE:
		if (tb[NL80211_ATTR_IFTYPE]) {
			uint32_t t = nla_get_u32(tb[NL80211_ATTR_IFTYPE]);
			if (t > NL80211_IFTYPE_MESH_POINT || t == NL80211_IFTYPE_UNSPECIFIED)
				return -EOPNOTSUPP;
			if (t != i->iftype) {
				// a new type leaves the network it was in
				i->ssid.clear();
				i->freq = 0;
			}
			i->iftype = t;
		}
		if (tb[NL80211_ATTR_4ADDR])
			i->use_4addr = nla_get_u8(tb[NL80211_ATTR_4ADDR]) ? 1 : 0;
		break;
	case NL80211_CMD_SET_POWER_SAVE:
		if (!tb[NL80211_ATTR_PS_STATE])
			return -EINVAL;
		i->powersave = nla_get_u32(tb[NL80211_ATTR_PS_STATE]) ? 1 : 0;
		break;
	case NL80211_CMD_SET_CHANNEL:
	case NL80211_CMD_JOIN_IBSS:
	case NL80211_CMD_JOIN_MESH: {
		uint32_t f = u32_or(tb, NL80211_ATTR_WIPHY_FREQ, 0);
		if (cmd == NL80211_CMD_SET_CHANNEL || f) {
			const radio_freq *rf = freq_of(*p, f);
			if (!rf)
				return -EINVAL;
			// no one may start a network where the rules ask to listen
			if (cmd != NL80211_CMD_SET_CHANNEL && rf->no_ir)
				return -EINVAL;
			i->freq = f;
			i->width =
			        u32_or(tb, NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_20_NOHT);
			i->center1 = u32_or(tb, NL80211_ATTR_CENTER_FREQ1, 0);
			if (tb[NL80211_ATTR_WIPHY_CHANNEL_TYPE] &&
			    !tb[NL80211_ATTR_CHANNEL_WIDTH]) {
				switch (nla_get_u32(tb[NL80211_ATTR_WIPHY_CHANNEL_TYPE])) {
				case NL80211_CHAN_HT20:
					i->width = NL80211_CHAN_WIDTH_20;
					break;
				case NL80211_CHAN_HT40PLUS:
					i->width = NL80211_CHAN_WIDTH_40;
					i->center1 = f + 10;
					break;
				case NL80211_CHAN_HT40MINUS:
					i->width = NL80211_CHAN_WIDTH_40;
					i->center1 = f - 10;
					break;
				}
			}
		}
		if (cmd == NL80211_CMD_JOIN_IBSS || cmd == NL80211_CMD_JOIN_MESH) {
			int id = cmd == NL80211_CMD_JOIN_IBSS ? NL80211_ATTR_SSID
			                                      : NL80211_ATTR_MESH_ID;
			if (!tb[id] || nla_len(tb[id]) < 1 || nla_len(tb[id]) > 32)
				return -EINVAL;
			uint32_t want = cmd == NL80211_CMD_JOIN_IBSS
			                        ? uint32_t(NL80211_IFTYPE_ADHOC)
			                        : uint32_t(NL80211_IFTYPE_MESH_POINT);
			if (i->iftype != want)
				return -EOPNOTSUPP;
			i->ssid.assign(static_cast<const char *>(nla_data(tb[id])),
			               size_t(nla_len(tb[id])));
		}
		break;
	}
	case NL80211_CMD_LEAVE_IBSS:
	case NL80211_CMD_LEAVE_MESH:
		if (i->ssid.empty())
			return -ENOTCONN;
		i->ssid.clear();
		i->freq = 0;
		break;
	case NL80211_CMD_SET_MESH_CONFIG:
		if (i->iftype != NL80211_IFTYPE_MESH_POINT)
			return -EOPNOTSUPP;
		break;
	}
	return radio_save(*st);
}

// A survey entry per channel of the interface's phy; the one in use is
// marked.
void survey(const nlmsghdr *req, uint32_t portid, radio_state &st, nlattr **tb,
            std::vector<sim_datagram> *out)
{
	radio_iface *i = iface_of(&st, tb);
	radio_phy *p = phy_of(&st, tb);
	if (!i || !p) {
		push_error(req, portid, -ENODEV, out);
		return;
	}
	for (int b = 0; b < p->fx->n_bands; b++)
		for (int f = 0; f < p->fx->bands[b].n_freqs; f++) {
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, NLM_F_MULTI,
			                  NL80211_CMD_NEW_SURVEY_RESULTS);
			if (!m)
				continue;
			uint32_t mhz = p->fx->bands[b].freqs[f].mhz;
			nla_put_u32(m, NL80211_ATTR_IFINDEX, i->ifindex);
			nlattr *si = nest(m, NL80211_ATTR_SURVEY_INFO);
			nla_put_u32(m, NL80211_SURVEY_INFO_FREQUENCY, mhz);
			nla_put_u8(m, NL80211_SURVEY_INFO_NOISE, uint8_t(int8_t(-95)));
			if (mhz == i->freq)
				nla_put_flag(m, NL80211_SURVEY_INFO_IN_USE);
			nla_nest_end(m, si);
			push(m, out);
		}
	push_done(req, portid, out);
}

// The attributes read here, checked for their length as nl80211's policy
// would: a short attribute is refused, never read past.
nla_policy request_policy[NL80211_ATTR_MAX + 1];

void init_policy()
{
	if (request_policy[NL80211_ATTR_WIPHY].type)
		return;
	const int u32s[] = {NL80211_ATTR_WIPHY,
	                    NL80211_ATTR_IFINDEX,
	                    NL80211_ATTR_IFTYPE,
	                    NL80211_ATTR_WIPHY_FREQ,
	                    NL80211_ATTR_CHANNEL_WIDTH,
	                    NL80211_ATTR_CENTER_FREQ1,
	                    NL80211_ATTR_WIPHY_CHANNEL_TYPE,
	                    NL80211_ATTR_WIPHY_TX_POWER_SETTING,
	                    NL80211_ATTR_WIPHY_TX_POWER_LEVEL,
	                    NL80211_ATTR_WIPHY_FRAG_THRESHOLD,
	                    NL80211_ATTR_WIPHY_RTS_THRESHOLD,
	                    NL80211_ATTR_WIPHY_ANTENNA_TX,
	                    NL80211_ATTR_WIPHY_ANTENNA_RX,
	                    NL80211_ATTR_PS_STATE};
	for (int a : u32s)
		request_policy[a].type = NLA_U32;
	request_policy[NL80211_ATTR_WIPHY_COVERAGE_CLASS].type = NLA_U8;
	request_policy[NL80211_ATTR_4ADDR].type = NLA_U8;
	request_policy[NL80211_ATTR_IFNAME].type = NLA_STRING;
	request_policy[NL80211_ATTR_REG_ALPHA2].type = NLA_STRING;
}

void answer_nl80211(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	init_policy();
	const genlmsghdr *g = static_cast<const genlmsghdr *>(nlmsg_data(req));
	nlattr *tb[NL80211_ATTR_MAX + 1];
	if (genlmsg_parse(const_cast<nlmsghdr *>(req), 0, tb, NL80211_ATTR_MAX, request_policy) <
	    0) {
		push_error(req, portid, -EINVAL, out);
		return;
	}
	bool dump = (req->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
	state_lock lock;
	radio_state st;
	radio_load(&st);
	switch (g->cmd) {
	case NL80211_CMD_GET_PROTOCOL_FEATURES: {
		nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, 0, g->cmd);
		if (!m)
			break;
		nla_put_u32(m, NL80211_ATTR_PROTOCOL_FEATURES,
		            NL80211_PROTOCOL_FEATURE_SPLIT_WIPHY_DUMP);
		push(m, out);
		if (req->nlmsg_flags & NLM_F_ACK)
			push_error(req, portid, 0, out);
		return;
	}
	case NL80211_CMD_GET_WIPHY: {
		// the whole wiphy in one message: a split dump may end at any part
		int filter = -1;
		if (tb[NL80211_ATTR_WIPHY])
			filter = int(nla_get_u32(tb[NL80211_ATTR_WIPHY]));
		else if (tb[NL80211_ATTR_IFINDEX]) {
			uint32_t idx = nla_get_u32(tb[NL80211_ATTR_IFINDEX]);
			for (const radio_iface &i : st.ifaces)
				if (i.ifindex == idx)
					filter = int(i.phy);
			if (filter < 0) {
				push_error(req, portid, -ENODEV, out);
				return;
			}
		}
		bool any = false;
		for (const radio_phy &p : st.phys) {
			if (filter >= 0 && p.index != uint32_t(filter))
				continue;
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, dump ? NLM_F_MULTI : 0,
			                  NL80211_CMD_NEW_WIPHY);
			if (!m)
				break;
			put_wiphy(m, p);
			push(m, out);
			any = true;
		}
		if (dump)
			push_done(req, portid, out);
		else if (!any)
			push_error(req, portid, -ENODEV, out);
		else if (req->nlmsg_flags & NLM_F_ACK)
			push_error(req, portid, 0, out);
		return;
	}
	case NL80211_CMD_GET_INTERFACE: {
		bool any = false;
		uint32_t want =
		        tb[NL80211_ATTR_IFINDEX] ? nla_get_u32(tb[NL80211_ATTR_IFINDEX]) : 0;
		for (const radio_iface &i : st.ifaces) {
			if (!dump && i.ifindex != want)
				continue;
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, dump ? NLM_F_MULTI : 0,
			                  NL80211_CMD_NEW_INTERFACE);
			if (!m)
				break;
			put_iface(m, i, st);
			push(m, out);
			any = true;
		}
		if (dump)
			push_done(req, portid, out);
		else if (!any)
			push_error(req, portid, -ENODEV, out);
		else if (req->nlmsg_flags & NLM_F_ACK)
			push_error(req, portid, 0, out);
		return;
	}
	case NL80211_CMD_NEW_INTERFACE: {
		radio_iface made;
		int r = new_interface(&st, tb, &made);
		if (r == 0) {
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, 0,
			                  NL80211_CMD_NEW_INTERFACE);
			if (m) {
				put_iface(m, made, st);
				push(m, out);
			}
		}
		if (r < 0 || (req->nlmsg_flags & NLM_F_ACK))
			push_error(req, portid, r, out);
		return;
	}
	case NL80211_CMD_DEL_INTERFACE: {
		int r = del_interface(&st, tb);
		if (r < 0 || (req->nlmsg_flags & NLM_F_ACK))
			push_error(req, portid, r, out);
		return;
	}
	case NL80211_CMD_GET_REG: {
		nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, dump ? NLM_F_MULTI : 0,
		                  NL80211_CMD_GET_REG);
		if (m) {
			put_reg(m, st);
			push(m, out);
		}
		if (dump)
			push_done(req, portid, out);
		else if (req->nlmsg_flags & NLM_F_ACK)
			push_error(req, portid, 0, out);
		return;
	}
	case NL80211_CMD_REQ_SET_REG: {
		const char *cc = attr_string(tb[NL80211_ATTR_REG_ALPHA2]);
		int r = -EINVAL;
		if (cc && strlen(cc) == 2) {
			st.country = cc;
			r = radio_save(st);
		}
		if (r < 0 || (req->nlmsg_flags & NLM_F_ACK))
			push_error(req, portid, r, out);
		return;
	}
	case NL80211_CMD_SET_WIPHY:
		ack(req, portid, set_wiphy(&st, tb), out);
		return;
	case NL80211_CMD_SET_INTERFACE:
	case NL80211_CMD_SET_CHANNEL:
	case NL80211_CMD_SET_POWER_SAVE:
	case NL80211_CMD_JOIN_IBSS:
	case NL80211_CMD_LEAVE_IBSS:
	case NL80211_CMD_JOIN_MESH:
	case NL80211_CMD_LEAVE_MESH:
	case NL80211_CMD_SET_MESH_CONFIG:
		ack(req, portid, set_iface(&st, g->cmd, tb), out);
		return;
	case NL80211_CMD_GET_POWER_SAVE:
	case NL80211_CMD_GET_MESH_CONFIG: {
		radio_iface *i = iface_of(&st, tb);
		if (!i) {
			push_error(req, portid, -ENODEV, out);
			return;
		}
		nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, 0, g->cmd);
		if (!m)
			return;
		if (g->cmd == NL80211_CMD_GET_POWER_SAVE) {
			nla_put_u32(m, NL80211_ATTR_PS_STATE, i->powersave);
		} else {
			nlattr *c = nest(m, NL80211_ATTR_MESH_CONFIG);
			nla_put_u8(m, NL80211_MESHCONF_FORWARDING, 1);
			nla_nest_end(m, c);
		}
		push(m, out);
		ack(req, portid, 0, out);
		return;
	}
	case NL80211_CMD_GET_STATION: {
		// the stations a test put into the state file
		radio_iface *i = iface_of(&st, tb);
		if (!dump) {
			push_error(req, portid, i ? -ENOENT : -ENODEV, out);
			return;
		}
		if (!i) {
			push_error(req, portid, -ENODEV, out);
			return;
		}
		for (const radio_station &s : radio_stations_of(i->name)) {
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, NLM_F_MULTI,
			                  NL80211_CMD_NEW_STATION);
			if (!m)
				break;
			nla_put_u32(m, NL80211_ATTR_IFINDEX, i->ifindex);
			radio_put_station(m, s);
			push(m, out);
		}
		push_done(req, portid, out);
		return;
	}
	case NL80211_CMD_GET_SURVEY:
		survey(req, portid, st, tb, out);
		return;
	case NL80211_CMD_TRIGGER_SCAN: {
		radio_iface *i = iface_of(&st, tb);
		if (!i) {
			push_error(req, portid, -ENODEV, out);
			return;
		}
		ack(req, portid, 0, out);
		// the scan ends at once, without finding anyone
		nl_msg *m = nlmsg_alloc();
		if (m && genlmsg_put(m, 0, 0, SIM_NL80211_FAMILY, 0, 0,
		                     NL80211_CMD_NEW_SCAN_RESULTS, 1)) {
			nla_put_u32(m, NL80211_ATTR_WIPHY, i->phy);
			nla_put_u32(m, NL80211_ATTR_IFINDEX, i->ifindex);
			nlmsghdr *h = nlmsg_hdr(m);
			const uint8_t *b = reinterpret_cast<const uint8_t *>(h);
			pending_events.push_back(
			        {SIM_NL80211_SCAN_GROUP, sim_datagram(b, b + h->nlmsg_len)});
		}
		nlmsg_free(m);
		return;
	}
	case NL80211_CMD_GET_SCAN: {
		radio_iface *i = iface_of(&st, tb);
		if (!i) {
			push_error(req, portid, -ENODEV, out);
			return;
		}
		// the networks a test put into the state file
		for (const radio_bss &b : radio_bss_of(i->name)) {
			nl_msg *m = reply(req, portid, SIM_NL80211_FAMILY, NLM_F_MULTI,
			                  NL80211_CMD_NEW_SCAN_RESULTS);
			if (!m)
				break;
			nla_put_u32(m, NL80211_ATTR_IFINDEX, i->ifindex);
			radio_put_bss(m, b);
			push(m, out);
		}
		push_done(req, portid, out);
		return;
	}
	default:
		push_error(req, portid, -EOPNOTSUPP, out);
	}
}

} // namespace

bool sim_wants(const nlmsghdr *nlh, size_t len)
{
	if (len < NLMSG_HDRLEN + GENL_HDRLEN || nlh->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN ||
	    nlh->nlmsg_len > len)
		return false;
	if (nlh->nlmsg_type == SIM_NL80211_FAMILY)
		return true;
	if (nlh->nlmsg_type != GENL_ID_CTRL)
		return false;
	const genlmsghdr *g = static_cast<const genlmsghdr *>(nlmsg_data(nlh));
	if (g->cmd != CTRL_CMD_GETFAMILY)
		return false;
	nlattr *a =
	        nlmsg_find_attr(const_cast<nlmsghdr *>(nlh), GENL_HDRLEN, CTRL_ATTR_FAMILY_NAME);
	const char *name = attr_string(a);
	return name && !strcmp(name, NL80211_GENL_NAME);
}

std::vector<sim_event> sim_take_events()
{
	std::vector<sim_event> e;
	e.swap(pending_events);
	return e;
}

int sim_group_bit(uint32_t group)
{
	if (group >= first_group && group < first_group + sizeof(groups) / sizeof(groups[0]))
		return static_cast<int>(group - first_group);
	return -1;
}

void sim_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<sim_datagram> *out)
{
	if (nlh->nlmsg_type == GENL_ID_CTRL)
		answer_family(nlh, portid, out);
	else
		answer_nl80211(nlh, portid, out);
}
