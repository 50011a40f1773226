// The wireless-extensions backend: ioctls on the library's shared socket
// for interfaces whose driver answers them without nl80211.
#include "wext.h"

#include <linux/wireless.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

// a scan's results are awaited at most this long
constexpr int scan_budget_ms = 15000 - 250;
// E2BIG growth stops here: the length field of the request is 16 bits
constexpr size_t scan_buffer_max = 65535;

bool request(const char *ifname, int cmd, iwreq *wrq)
{
	if (!ifname)
		return false;
	if (!strncmp(ifname, "mon.", 4))
		ifname += 4;
	strncpy(wrq->ifr_name, ifname, IFNAMSIZ);
	wrq->ifr_name[IFNAMSIZ - 1] = 0;
	return polvex_ioctl(cmd, wrq) == 0;
}

double freq_hz(const iw_freq &f)
{
	return double(f.m) * pow(10.0, f.e);
}

int freq_mhz(const iw_freq &f)
{
	if (f.e == 6)
		return f.m;
	return int(double(f.m) * pow(10.0, f.e) / 1000000);
}

bool get_range(const char *ifname, iw_range *range)
{
	iwreq wrq = {};
	memset(range, 0, sizeof(*range));
	wrq.u.data.pointer = range;
	wrq.u.data.length = sizeof(*range);
	wrq.u.data.flags = 0;
	return request(ifname, SIOCGIWRANGE, &wrq);
}

void sleep_ms(long ms)
{
	timespec ts = {ms / 1000, (ms % 1000) * 1000000};
	while (nanosleep(&ts, &ts) && errno == EINTR)
		;
}

int wext_probe(const char *ifname)
{
	iwreq wrq = {};
	return request(ifname, SIOCGIWNAME, &wrq) ? 1 : 0;
}

int wext_mode(const char *ifname, int *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWMODE, &wrq))
		return -1;
	switch (wrq.u.mode) {
	case 1:
		*buf = POLVEX_OPMODE_ADHOC;
		break;
	case 2:
		*buf = POLVEX_OPMODE_CLIENT;
		break;
	case 3:
		*buf = POLVEX_OPMODE_MASTER;
		break;
	case 6:
		*buf = POLVEX_OPMODE_MONITOR;
		break;
	default:
		*buf = POLVEX_OPMODE_UNKNOWN;
	}
	return 0;
}

int wext_channel(const char *ifname, int *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWFREQ, &wrq))
		return -1;
	if (wrq.u.freq.m < 1000) {
		*buf = wrq.u.freq.m;
		return 0;
	}
	iw_range range;
	if (!get_range(ifname, &range))
		return -1;
	double hz = freq_hz(wrq.u.freq);
	for (int k = 0; k < range.num_frequency && k < IW_MAX_FREQUENCIES; k++)
		if (freq_hz(range.freq[k]) == hz) {
			*buf = range.freq[k].i;
			return 0;
		}
	return -1;
}

int wext_frequency(const char *ifname, int *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWFREQ, &wrq))
		return -1;
	if (wrq.u.freq.m >= 1000) {
		*buf = freq_mhz(wrq.u.freq);
		return 0;
	}
	iw_range range;
	if (!get_range(ifname, &range))
		return -1;
	for (int k = 0; k < range.num_frequency && k < IW_MAX_FREQUENCIES; k++)
		if (range.freq[k].i == wrq.u.freq.m) {
			*buf = freq_mhz(range.freq[k]);
			return 0;
		}
	return -1;
}

int wext_none(const char *, int *)
{
	return -1;
}

int wext_zero_none(const char *, int *buf)
{
	*buf = 0;
	return -1;
}

int wext_txpower(const char *ifname, int *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWTXPOW, &wrq))
		return -1;
	*buf = (wrq.u.txpower.flags & IW_TXPOW_MWATT) ? polvex_mw2dbm(wrq.u.txpower.value)
	                                              : wrq.u.txpower.value;
	return 0;
}

int wext_bitrate(const char *ifname, int *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWRATE, &wrq))
		return -1;
	*buf = wrq.u.bitrate.value / 1000;
	return 0;
}

bool get_stats(const char *ifname, iw_statistics *st)
{
	iwreq wrq = {};
	memset(st, 0, sizeof(*st));
	wrq.u.data.pointer = st;
	wrq.u.data.length = sizeof(*st);
	wrq.u.data.flags = 1;
	return request(ifname, SIOCGIWSTATS, &wrq);
}

int dbm_byte(uint8_t v, uint8_t updated)
{
	return (updated & IW_QUAL_DBM) ? v - 256 : v;
}

int wext_signal(const char *ifname, int *buf)
{
	iw_statistics st;
	if (!get_stats(ifname, &st))
		return -1;
	*buf = dbm_byte(st.qual.level, st.qual.updated);
	return 0;
}

int wext_noise(const char *ifname, int *buf)
{
	iw_statistics st;
	if (!get_stats(ifname, &st))
		return -1;
	*buf = dbm_byte(st.qual.noise, st.qual.updated);
	return 0;
}

int wext_quality(const char *ifname, int *buf)
{
	iw_statistics st;
	if (!get_stats(ifname, &st))
		return -1;
	*buf = st.qual.qual;
	return 0;
}

int wext_quality_max(const char *ifname, int *buf)
{
	iw_range range;
	if (!get_range(ifname, &range))
		return -1;
	*buf = range.max_qual.qual;
	return 0;
}

int wext_freqlist(const char *ifname, char *buf, int *len)
{
	iw_range range;
	*len = 0;
	if (!get_range(ifname, &range))
		return -1;
	int n = 0;
	for (int k = 0; k < range.num_frequency && k < IW_MAX_FREQUENCIES; k++, n++) {
		polvex_freqlist_entry *e = reinterpret_cast<polvex_freqlist_entry *>(buf) + n;
		memset(e, 0, sizeof(*e));
		e->channel = uint8_t(range.freq[k].i);
		e->mhz = uint32_t(freq_mhz(range.freq[k]));
	}
	*len = n * int(sizeof(polvex_freqlist_entry));
	return 0;
}

int wext_hwmodelist(const char *ifname, int *buf)
{
	static char chans[POLVEX_BUFSIZE];
	memset(chans, 0, sizeof(chans));
	int len = 0;
	if (wext_freqlist(ifname, chans, &len))
		return -1;
	*buf = 0;
	for (int off = 0; off + int(sizeof(polvex_freqlist_entry)) <= len;
	     off += int(sizeof(polvex_freqlist_entry))) {
		const polvex_freqlist_entry *e =
		        reinterpret_cast<polvex_freqlist_entry *>(chans + off);
		if (!e->channel)
			break;
		*buf |= e->channel < 15 ? POLVEX_80211_B | POLVEX_80211_G : POLVEX_80211_A;
	}
	return 0;
}

int wext_ssid(const char *ifname, char *buf)
{
	iwreq wrq = {};
	wrq.u.essid.pointer = buf;
	wrq.u.essid.length = IW_ESSID_MAX_SIZE + 1;
	wrq.u.essid.flags = 0;
	return request(ifname, SIOCGIWESSID, &wrq) ? 0 : -1;
}

int wext_bssid(const char *ifname, char *buf)
{
	iwreq wrq = {};
	if (!request(ifname, SIOCGIWAP, &wrq))
		return -1;
	const uint8_t *m = reinterpret_cast<const uint8_t *>(wrq.u.ap_addr.sa_data);
	sprintf(buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
	return 0;
}

int wext_country(const char *, char *buf)
{
	memcpy(buf, "00", 3);
	return 0;
}

int wext_hardware_id(const char *ifname, polvex_hardware_id *id)
{
	if (!polvex_name_ok(ifname))
		return -1;
	static const char *const files[] = {"device/vendor", "device/device",
	                                    "device/subsystem_vendor", "device/subsystem_device"};
	uint16_t *fields[] = {&id->vendor_id, &id->device_id, &id->subsystem_vendor_id,
	                      &id->subsystem_device_id};
	for (int k = 0; k < 4; k++) {
		char path[96], text[128];
		snprintf(path, sizeof(path), "/sys/class/net/%s/%s", ifname, files[k]);
		*fields[k] = polvex_read_file(path, text, sizeof(text)) > 0
		                     ? uint16_t(strtoul(text, nullptr, 16))
		                     : 0;
	}
	return id->vendor_id && id->device_id ? 0 : -1;
}

int wext_hardware_name(const char *, char *buf)
{
	strcpy(buf, "Generic WEXT");
	return 0;
}

int wext_phyname(const char *ifname, char *buf)
{
	if (!ifname)
		return -1;
	polvex_copy(buf, IFNAMSIZ, ifname);
	return 0;
}

int wext_encryption(const char *, polvex_crypto_entry *)
{
	return -1;
}

int wext_list_none(const char *, char *, int *len)
{
	*len = 0;
	return -1;
}

int wext_txpwrlist(const char *ifname, char *buf, int *len)
{
	iw_range range;
	*len = 0;
	if (!get_range(ifname, &range))
		return -1;
	int n = range.num_txpower;
	if (n < 1 || n > IW_MAX_TXPOWER || (range.txpower_capa & IW_TXPOW_RELATIVE))
		return -1;
	for (int k = 0; k < n; k++) {
		polvex_txpwrlist_entry *e = reinterpret_cast<polvex_txpwrlist_entry *>(buf) + k;
		int v = range.txpower[k];
		if (range.txpower_capa & IW_TXPOW_MWATT) {
			e->dbm = uint8_t(polvex_mw2dbm(v));
			e->mw = uint16_t(v);
		} else {
			e->dbm = uint8_t(v);
			e->mw = uint16_t(polvex_dbm2mw(v));
		}
	}
	*len = n * int(sizeof(polvex_txpwrlist_entry));
	return 0;
}

void wext_close()
{
}

} // namespace

extern "C" POLVEX_API int wext_get_scanlist(const char *ifname, char *buf, int *len)
{
	*len = 0;
	iw_range range;
	if (!get_range(ifname, &range))
		return -1;
	iwreq wrq = {};
	if (!request(ifname, SIOCSIWSCAN, &wrq))
		return -1;
	sleep_ms(250);
	int budget = scan_budget_ms;
	size_t size = 4096;
	uint8_t *data = nullptr;
	for (;;) {
		uint8_t *grown = static_cast<uint8_t *>(realloc(data, size));
		if (!grown) {
			free(data);
			return -1;
		}
		data = grown;
		memset(&wrq, 0, sizeof(wrq));
		wrq.u.data.pointer = data;
		wrq.u.data.length = uint16_t(size);
		wrq.u.data.flags = 0;
		if (request(ifname, SIOCGIWSCAN, &wrq))
			break;
		if (errno == E2BIG && range.we_version_compiled >= 17 && size < scan_buffer_max) {
			size_t want = wrq.u.data.length > size ? wrq.u.data.length : size * 2;
			size = want > scan_buffer_max ? scan_buffer_max : want;
			continue;
		}
		if (errno == EAGAIN && (budget -= 100) > 0) {
			sleep_ms(100);
			continue;
		}
		free(data);
		return -1;
	}
	wext_range_freq freqs[IW_MAX_FREQUENCIES];
	int nfreqs = 0;
	for (int k = 0; k < range.num_frequency && k < IW_MAX_FREQUENCIES; k++, nfreqs++)
		freqs[k] = {freq_hz(range.freq[k]), range.freq[k].i};
	size_t got = wrq.u.data.length < size ? wrq.u.data.length : size;
	*len = wext_parse_stream(data, got, range.we_version_compiled, freqs, nfreqs,
	                         range.max_qual.qual, buf, POLVEX_BUFSIZE);
	free(data);
	return 0;
}

extern "C" POLVEX_API const struct polvex_ops wext_ops = {
        .name = "wext",
        .probe = wext_probe,
        .mode = wext_mode,
        .channel = wext_channel,
        .center_chan1 = wext_none,
        .center_chan2 = wext_none,
        .frequency = wext_frequency,
        .frequency_offset = wext_zero_none,
        .txpower = wext_txpower,
        .txpower_offset = wext_zero_none,
        .bitrate = wext_bitrate,
        .signal = wext_signal,
        .noise = wext_noise,
        .quality = wext_quality,
        .quality_max = wext_quality_max,
        .mbssid_support = wext_none,
        .hwmodelist = wext_hwmodelist,
        .htmodelist = wext_none,
        .htmode = nullptr,
        .ssid = wext_ssid,
        .bssid = wext_bssid,
        .country = wext_country,
        .hardware_id = wext_hardware_id,
        .hardware_name = wext_hardware_name,
        .encryption = wext_encryption,
        .phyname = wext_phyname,
        .assoclist = wext_list_none,
        .txpwrlist = wext_txpwrlist,
        .scanlist = wext_get_scanlist,
        .freqlist = wext_freqlist,
        .countrylist = wext_list_none,
        .survey = nullptr,
        .lookup_phy = nullptr,
        .phy_path = nullptr,
        .close = wext_close,
};
