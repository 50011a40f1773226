// Wireless-extensions ioctls for the simulated radios marked in the state
// file "wext": one line per interface, "<ifname> <essid> <bssid> <freq MHz
// or channel> [relative]". nl80211 does not know these interfaces; their
// scans list the `bss` lines of the interface as the kernel's event stream.
#include "radio_bss.h"
#include "radio_model.h"

#include <dlfcn.h>
#include <linux/wireless.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using ioctl_fn = int (*)(int, unsigned long, void *);

struct wext_radio {
	std::string essid;
	uint8_t bssid[6];
	int freq; // MHz, or a channel below 1000
	bool relative;
};

bool radio_of(const char *ifname, wext_radio *r)
{
	std::ifstream f(radio_dir() + "/wext");
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string name, mac, opt;
		if (!(in >> name >> r->essid >> mac >> r->freq) || name != ifname)
			continue;
		r->relative = (in >> opt) && opt == "relative";
		unsigned b[6];
		if (sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3],
		           &b[4], &b[5]) != 6)
			return false;
		for (int k = 0; k < 6; k++)
			r->bssid[k] = uint8_t(b[k]);
		return true;
	}
	return false;
}

// channels 1-13 and 36-64: the range table
int range_channels(int *chan, int *mhz)
{
	int n = 0;
	for (int c = 1; c <= 13; c++, n++) {
		chan[n] = c;
		mhz[n] = 2407 + 5 * c;
	}
	for (int c = 36; c <= 64; c += 4, n++) {
		chan[n] = c;
		mhz[n] = 5000 + 5 * c;
	}
	return n;
}

void fill_range(const wext_radio &r, iw_range *range)
{
	memset(range, 0, sizeof(*range));
	range->we_version_compiled = WIRELESS_EXT;
	range->we_version_source = 21;
	range->max_qual.qual = 70;
	range->max_qual.level = 0;
	range->max_qual.updated = IW_QUAL_DBM;
	int chan[32], mhz[32];
	int n = range_channels(chan, mhz);
	range->num_channels = uint16_t(n);
	range->num_frequency = uint8_t(n);
	for (int k = 0; k < n; k++) {
		range->freq[k].m = mhz[k];
		range->freq[k].e = 6;
		range->freq[k].i = uint8_t(chan[k]);
	}
	range->num_txpower = 4;
	for (int k = 0; k < 4; k++)
		range->txpower[k] = 5 * (k + 1);
	range->txpower_capa = r.relative ? IW_TXPOW_RELATIVE : IW_TXPOW_DBM;
	range->num_bitrates = 2;
	range->bitrate[0] = 1000000;
	range->bitrate[1] = 54000000;
	range->max_encoding_tokens = 4;
	range->num_encoding_sizes = 2;
	range->encoding_size[0] = 5;
	range->encoding_size[1] = 13;
}

void put_event(std::vector<uint8_t> *s, uint16_t cmd, const void *payload, size_t n)
{
	uint16_t len = uint16_t(4 + n);
	const uint8_t *h = reinterpret_cast<const uint8_t *>(&len);
	s->insert(s->end(), h, h + 2);
	h = reinterpret_cast<const uint8_t *>(&cmd);
	s->insert(s->end(), h, h + 2);
	const uint8_t *p = static_cast<const uint8_t *>(payload);
	s->insert(s->end(), p, p + n);
}

// a variable payload: length and flags, then the data (no pointer field)
void put_point(std::vector<uint8_t> *s, uint16_t cmd, uint16_t flags, const uint8_t *d, size_t n)
{
	std::vector<uint8_t> p(4 + n);
	uint16_t len = uint16_t(n);
	memcpy(p.data(), &len, 2);
	memcpy(p.data() + 2, &flags, 2);
	if (n)
		memcpy(p.data() + 4, d, n);
	put_event(s, cmd, p.data(), p.size());
}

std::vector<uint8_t> scan_stream(const char *ifname)
{
	std::vector<uint8_t> s;
	for (const radio_bss &b : radio_bss_of(ifname)) {
		sockaddr ap = {};
		ap.sa_family = 1; // ARPHRD_ETHER
		memcpy(ap.sa_data, b.bssid, 6);
		put_event(&s, SIOCGIWAP, &ap, sizeof(ap));
		std::vector<uint8_t> ies;
		std::string ssid;
		for (size_t k = 0; k + 2 <= b.ies.size() && k + 2 + b.ies[k + 1] <= b.ies.size();
		     k += 2 + b.ies[k + 1]) {
			const uint8_t *ie = &b.ies[k];
			if (ie[0] == 0 && ssid.empty())
				ssid.assign(reinterpret_cast<const char *>(ie + 2), ie[1]);
			if (ie[0] == 48 || ie[0] == 221)
				ies.insert(ies.end(), ie, ie + 2 + ie[1]);
		}
		uint32_t mode = (b.capability & 2) ? 1 : 3;
		put_event(&s, SIOCGIWMODE, &mode, 4);
		iw_freq f = {};
		f.m = int32_t(b.freq);
		f.e = 6;
		put_event(&s, SIOCGIWFREQ, &f, 8);
		put_point(&s, SIOCGIWESSID, 1, reinterpret_cast<const uint8_t *>(ssid.data()),
		          ssid.size());
		int dbm = b.signal_mbm / 100;
		iw_quality q = {};
		q.qual = uint8_t((dbm < -110 ? -110 : dbm > -40 ? -40 : dbm) + 110);
		q.level = uint8_t(dbm);
		q.noise = 0;
		q.updated = IW_QUAL_QUAL_UPDATED | IW_QUAL_LEVEL_UPDATED | IW_QUAL_NOISE_INVALID |
		            IW_QUAL_DBM;
		put_event(&s, IWEVQUAL, &q, 4);
		put_point(&s, SIOCGIWENCODE,
		          uint16_t((b.capability & 0x10) ? IW_ENCODE_ENABLED | IW_ENCODE_NOKEY
		                                         : IW_ENCODE_DISABLED),
		          nullptr, 0);
		if (!ies.empty())
			put_point(&s, IWEVGENIE, 0, ies.data(), ies.size());
	}
	return s;
}

// per interface: a scan was started and has not yet answered "not ready"
bool scan_pending;

int answer(const wext_radio &r, unsigned long req, iwreq *w)
{
	switch (req) {
	case SIOCGIWNAME:
		snprintf(w->u.name, sizeof(w->u.name), "IEEE 802.11bg");
		return 0;
	case SIOCGIWFREQ:
		w->u.freq = {};
		w->u.freq.m = r.freq;
		w->u.freq.e = r.freq < 1000 ? 0 : 6;
		return 0;
	case SIOCGIWMODE:
		w->u.mode = IW_MODE_INFRA;
		return 0;
	case SIOCGIWRANGE:
		if (!w->u.data.pointer || w->u.data.length < sizeof(iw_range)) {
			errno = E2BIG;
			return -1;
		}
		fill_range(r, static_cast<iw_range *>(w->u.data.pointer));
		w->u.data.length = sizeof(iw_range);
		return 0;
	case SIOCGIWAP:
		w->u.ap_addr = {};
		w->u.ap_addr.sa_family = 1;
		memcpy(w->u.ap_addr.sa_data, r.bssid, 6);
		return 0;
	case SIOCGIWESSID: {
		size_t n = r.essid.size();
		if (!w->u.essid.pointer || w->u.essid.length < n) {
			errno = E2BIG;
			return -1;
		}
		memcpy(w->u.essid.pointer, r.essid.data(), n);
		w->u.essid.length = uint16_t(n);
		w->u.essid.flags = 1;
		return 0;
	}
	case SIOCGIWRATE:
		w->u.bitrate = {};
		w->u.bitrate.value = 54000000;
		return 0;
	case SIOCGIWTXPOW:
		w->u.txpower = {};
		w->u.txpower.value = 20;
		w->u.txpower.flags = IW_TXPOW_DBM;
		return 0;
	case SIOCGIWSTATS: {
		if (!w->u.data.pointer || w->u.data.length < sizeof(iw_statistics)) {
			errno = E2BIG;
			return -1;
		}
		iw_statistics *st = static_cast<iw_statistics *>(w->u.data.pointer);
		memset(st, 0, sizeof(*st));
		st->qual.qual = 50;
		st->qual.level = uint8_t(-60);
		st->qual.noise = uint8_t(-95);
		st->qual.updated = IW_QUAL_ALL_UPDATED | IW_QUAL_DBM;
		w->u.data.length = sizeof(*st);
		return 0;
	}
	case SIOCSIWSCAN:
		scan_pending = true;
		return 0;
	case SIOCGIWSCAN: {
		if (scan_pending) {
			// the first look after the trigger finds the scan still running
			scan_pending = false;
			errno = EAGAIN;
			return -1;
		}
		std::vector<uint8_t> s = scan_stream(w->ifr_name);
		if (s.size() > 0xffff) {
			errno = E2BIG;
			w->u.data.length = 0xffff;
			return -1;
		}
		if (!w->u.data.pointer || w->u.data.length < s.size()) {
			errno = E2BIG;
			w->u.data.length = uint16_t(s.size());
			return -1;
		}
		if (!s.empty())
			memcpy(w->u.data.pointer, s.data(), s.size());
		w->u.data.length = uint16_t(s.size());
		return 0;
	}
	}
	errno = EOPNOTSUPP;
	return -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long req, ...)
{
	static ioctl_fn real = reinterpret_cast<ioctl_fn>(dlsym(RTLD_NEXT, "ioctl"));
	va_list ap;
	va_start(ap, req);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	if (req >= SIOCIWFIRST && req <= SIOCIWLAST && arg) {
		iwreq *w = static_cast<iwreq *>(arg);
		char name[IFNAMSIZ + 1];
		memcpy(name, w->ifr_name, IFNAMSIZ);
		name[IFNAMSIZ] = 0;
		wext_radio r;
		if (radio_of(name, &r))
			return answer(r, req, w);
	}
	return real(fd, req, arg);
}
