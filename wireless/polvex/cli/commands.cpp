// The layouts of the polvex command and its argument handling.
#include "commands.h"

#include "format.h"

#include <cstdio>
#include <cstring>
#include <glob.h>

namespace
{

const char *opmode_name(int mode)
{
	return mode >= 0 && mode < 10 ? POLVEX_OPMODE_NAMES[mode] : POLVEX_OPMODE_NAMES[0];
}

const char *format_rate_entry(const polvex_rate_entry *r)
{
	static char buf[80];
	if (!r->rate)
		return "unknown";
	int l = snprintf(buf, sizeof(buf), "%s", format_rate(int(r->rate)));
	auto more = [&](const char *fmt, int a, int b = 0) {
		if (l < int(sizeof(buf)))
			l += snprintf(buf + l, sizeof(buf) - size_t(l), fmt, a, b);
	};
	if (r->is_ht) {
		more(", MCS %d, %dMHz", r->mcs, r->mhz);
	} else if (r->is_vht) {
		more(", VHT-MCS %d, %dMHz", r->mcs, r->mhz);
		if (r->nss)
			more(", VHT-NSS %d", r->nss);
	} else if (r->is_he) {
		more(", HE-MCS %d, %dMHz", r->mcs, r->mhz);
		more(", HE-NSS %d", r->nss);
		more(", HE-GI %d", r->he_gi);
		more(", HE-DCM %d", r->he_dcm);
	}
	return buf;
}

const char *ht_width(int w)
{
	switch (w) {
	case 0:
		return "20 MHz";
	case 1:
		return "40 MHz and upper or 20 MHz with intolerant bit";
	default:
		return "unknown";
	}
}

const char *vht_width(int w)
{
	switch (w) {
	case 0:
		return "40 MHz or lower";
	case 1:
		return "80 MHz";
	case 2:
		return "160 MHz";
	case 3:
		return "80+80 MHz";
	default:
		return "unknown";
	}
}

} // namespace

void print_info(const polvex_ops *iw, const char *ifname)
{
	char ssid[POLVEX_ESSID_MAX_SIZE + 1] = {};
	if (iw->ssid(ifname, ssid))
		memset(ssid, 0, sizeof(ssid));
	char quoted[POLVEX_ESSID_MAX_SIZE + 3];
	if (ssid[0])
		snprintf(quoted, sizeof(quoted), "\"%s\"", ssid);
	printf("%-9s ESSID: %s\n", ifname, ssid[0] ? quoted : "unknown");

	char bssid[18] = {};
	if (iw->bssid(ifname, bssid))
		snprintf(bssid, sizeof(bssid), "00:00:00:00:00:00");
	printf("          Access Point: %s\n", bssid);

	int mode, channel, freq;
	if (iw->mode(ifname, &mode))
		mode = 0;
	if (iw->channel(ifname, &channel))
		channel = -1;
	if (iw->frequency(ifname, &freq))
		freq = -1;
	printf("          Mode: %s  Channel: %s (%s)\n", opmode_name(mode), format_channel(channel),
	       format_frequency(freq));

	if (iw->center_chan1) {
		int c1, c2;
		if (iw->center_chan1(ifname, &c1))
			c1 = -1;
		printf("          Center Channel 1: %s", format_channel(c1));
		if (iw->center_chan2(ifname, &c2))
			c2 = -1;
		printf(" 2: %s\n", format_channel(c2));
	}

	int off, pwr, q, qmax;
	if (iw->txpower_offset(ifname, &off))
		off = 0;
	char power[16] = "unknown";
	if (!iw->txpower(ifname, &pwr) && pwr + off >= 0)
		snprintf(power, sizeof(power), "%d dBm", pwr + off);
	char quality[16] = "unknown", quality_max[16] = "unknown";
	if (iw->quality(ifname, &q))
		q = -1;
	if (q >= 0)
		snprintf(quality, sizeof(quality), "%d", q);
	if (iw->quality_max(ifname, &qmax))
		qmax = -1;
	if (qmax >= 0)
		snprintf(quality_max, sizeof(quality_max), "%d", qmax);
	printf("          Tx-Power: %s  Link Quality: %s/%s\n", power, quality, quality_max);

	int sig, noise;
	if (iw->signal(ifname, &sig))
		sig = 0;
	if (iw->noise(ifname, &noise))
		noise = 0;
	char noise_text[16] = "unknown";
	if (noise)
		snprintf(noise_text, sizeof(noise_text), "%d dBm", noise);
	printf("          Signal: %s  Noise: %s\n", format_signal(sig), noise_text);

	int rate;
	if (iw->bitrate(ifname, &rate))
		rate = -1;
	printf("          Bit Rate: %s\n", format_rate(rate));

	polvex_crypto_entry c = {};
	printf("          Encryption: %s\n",
	       format_encryption(iw->encryption(ifname, &c) ? nullptr : &c));

	const char *type = polvex_type(ifname);
	int hw;
	if (iw->hwmodelist(ifname, &hw))
		hw = -1;
	printf("          Type: %s  HW Mode(s): %s\n", type ? type : "unknown", format_hwmodes(hw));

	polvex_hardware_id id = {};
	char hwid[32] = "unknown";
	if (!iw->hardware_id(ifname, &id))
		snprintf(hwid, sizeof(hwid), "%04X:%04X %04X:%04X", id.vendor_id, id.device_id,
		         id.subsystem_vendor_id, id.subsystem_device_id);
	char hwname[128] = {};
	if (iw->hardware_name(ifname, hwname))
		snprintf(hwname, sizeof(hwname), "unknown");
	printf("          Hardware: %s [%s]\n", hwid, hwname);

	char text[32];
	if (iw->txpower_offset(ifname, &off))
		snprintf(text, sizeof(text), "unknown");
	else if (!off)
		snprintf(text, sizeof(text), "none");
	else
		snprintf(text, sizeof(text), "%d dB", off);
	printf("          TX power offset: %s\n", text);

	if (iw->frequency_offset(ifname, &off))
		snprintf(text, sizeof(text), "unknown");
	else if (!off)
		snprintf(text, sizeof(text), "none");
	else
		snprintf(text, sizeof(text), "%.3f GHz", double(off) / 1000.0);
	printf("          Frequency offset: %s\n", text);

	int vaps;
	char phy[32] = {};
	bool vap = !iw->mbssid_support(ifname, &vaps) && vaps;
	if (iw->phyname(ifname, phy))
		snprintf(phy, sizeof(phy), "?");
	printf("          Supports VAPs: %s  PHY name: %s\n", vap ? "yes" : "no", phy);
}

void print_scan(const polvex_ops *iw, const char *ifname)
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	int len = 0;
	if (iw->scanlist(ifname, buf, &len)) {
		printf("Scanning not possible\n\n");
		return;
	}
	if (len <= 0) {
		printf("No scan results\n\n");
		return;
	}
	int n = 1;
	for (int i = 0; i + int(sizeof(polvex_scanlist_entry)) <= len;
	     i += int(sizeof(polvex_scanlist_entry)), n++) {
		auto *e = reinterpret_cast<polvex_scanlist_entry *>(buf + i);
		printf("Cell %02d - Address: %s\n", n, format_mac(e->mac));
		char ssid[POLVEX_ESSID_MAX_SIZE + 3];
		snprintf(ssid, sizeof(ssid), "\"%.32s\"", e->ssid);
		printf("          ESSID: %s\n", e->ssid[0] ? ssid : "unknown");
		printf("          Mode: %s  Channel: %s\n", opmode_name(e->mode),
		       format_channel(e->channel));
		printf("          Signal: %s  Quality: %d/%d\n", format_signal(e->signal - 256),
		       e->quality, e->quality_max);
		printf("          Encryption: %s\n", format_encryption(&e->crypto));
		printf("          HT Operation:\n");
		printf("                    Primary Channel: %d\n", e->ht_chan_info.primary_chan);
		static const char *const off[] = {"no secondary", "above", "[reserved!]", "below"};
		printf("                    Secondary Channel Offset: %s\n",
		       e->ht_chan_info.secondary_chan_off < 4
		               ? off[e->ht_chan_info.secondary_chan_off]
		               : "unknown");
		printf("                    Channel Width: %s\n",
		       ht_width(e->ht_chan_info.chan_width));
		if (e->vht_chan_info.center_chan_1) {
			printf("          VHT Operation:\n");
			printf("                    Channel Width: %s\n",
			       vht_width(e->vht_chan_info.chan_width));
			printf("                    Center Frequency 1: %d\n",
			       e->vht_chan_info.center_chan_1);
			printf("                    Center Frequency 2: %d\n",
			       e->vht_chan_info.center_chan_2);
		}
		printf("\n");
	}
}

void print_txpwrlist(const polvex_ops *iw, const char *ifname)
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	int len = 0;
	if (iw->txpwrlist(ifname, buf, &len) || len <= 0) {
		printf("No TX power information available\n");
		return;
	}
	int pwr, off;
	if (iw->txpower(ifname, &pwr))
		pwr = -1;
	if (iw->txpower_offset(ifname, &off))
		off = 0;
	for (int i = 0; i + int(sizeof(polvex_txpwrlist_entry)) <= len;
	     i += int(sizeof(polvex_txpwrlist_entry))) {
		auto *e = reinterpret_cast<polvex_txpwrlist_entry *>(buf + i);
		printf("%s%3d dBm (%4d mW)\n", e->dbm == pwr ? "*" : " ", e->dbm + off,
		       polvex_dbm2mw(e->dbm + off));
	}
}

void print_freqlist(const polvex_ops *iw, const char *ifname)
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	int len = 0;
	if (iw->freqlist(ifname, buf, &len) || len <= 0) {
		printf("No frequency information available\n");
		return;
	}
	int ch;
	if (iw->channel(ifname, &ch))
		ch = -1;
	for (int i = 0; i + int(sizeof(polvex_freqlist_entry)) <= len;
	     i += int(sizeof(polvex_freqlist_entry))) {
		auto *e = reinterpret_cast<polvex_freqlist_entry *>(buf + i);
		const char *cur = e->channel == ch ? "*" : " ";
		const char *freq = format_frequency(int(e->mhz));
		printf("%s %s (Channel %s)%s\n", cur, freq, format_channel(e->channel),
		       e->restricted ? " [restricted]" : "");
	}
}

void print_assoclist(const polvex_ops *iw, const char *ifname)
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	int len = 0;
	if (iw->assoclist(ifname, buf, &len)) {
		printf("No information available\n");
		return;
	}
	if (len <= 0) {
		printf("No station connected\n");
		return;
	}
	for (int i = 0; i + int(sizeof(polvex_assoclist_entry)) <= len;
	     i += int(sizeof(polvex_assoclist_entry))) {
		auto *e = reinterpret_cast<polvex_assoclist_entry *>(buf + i);
		char noise[16] = "unknown";
		if (e->noise)
			snprintf(noise, sizeof(noise), "%d dBm", e->noise);
		printf("%s  ", format_mac(e->mac));
		printf("%s / %s (SNR %d)  %d ms ago\n", format_signal(e->signal), noise,
		       e->signal - e->noise, int(e->inactive));
		printf("\tRX: %-38s  %8d Pkts.\n", format_rate_entry(&e->rx_rate),
		       int(e->rx_packets));
		printf("\tTX: %-38s  %8d Pkts.\n", format_rate_entry(&e->tx_rate),
		       int(e->tx_packets));
		printf("\texpected throughput: %s\n\n", format_rate(int(e->thr)));
	}
}

void print_countrylist(const polvex_ops *iw, const char *ifname)
{
	static char buf[POLVEX_BUFSIZE];
	memset(buf, 0, sizeof(buf));
	int len = 0;
	if (iw->countrylist(ifname, buf, &len)) {
		printf("No country code information available\n");
		return;
	}
	char cur[3] = {};
	if (iw->country(ifname, cur))
		memset(cur, 0, sizeof(cur));
	for (const polvex_iso3166_entry *row = POLVEX_ISO3166_NAMES; row->iso3166; row++)
		for (int i = 0; i + int(sizeof(polvex_country_entry)) <= len;
		     i += int(sizeof(polvex_country_entry))) {
			auto *e = reinterpret_cast<polvex_country_entry *>(buf + i);
			if (e->iso3166 != row->iso3166)
				continue;
			printf("%s %4s\t%c%c\n", strncmp(e->ccode, cur, 2) ? " " : "*", e->ccode,
			       row->iso3166 / 256, row->iso3166 % 256);
		}
}

void print_htmodelist(const polvex_ops *iw, const char *ifname)
{
	int modes;
	if (iw->htmodelist(ifname, &modes)) {
		printf("No HT mode information available\n");
		return;
	}
	for (int i = 0; i < POLVEX_HTMODE_COUNT; i++)
		if (modes & (1 << i))
			printf("%s ", POLVEX_HTMODE_NAMES[i]);
	printf("\n");
}

int polvex_main(int argc, char **argv)
{
	if (argc == 2) {
		fprintf(stderr, "Usage:\n"
		                "\tpolvex <device> info\n"
		                "\tpolvex <device> scan\n"
		                "\tpolvex <device> txpowerlist\n"
		                "\tpolvex <device> freqlist\n"
		                "\tpolvex <device> assoclist\n"
		                "\tpolvex <device> countrylist\n"
		                "\tpolvex <device> htmodelist\n"
		                "\tpolvex <backend> phyname <section>\n");
		return 1;
	}
	if (argc < 2) {
		glob_t g;
		if (!glob("/sys/class/net/*", 0, nullptr, &g)) {
			for (size_t k = 0; k < g.gl_pathc; k++) {
				const char *name = strrchr(g.gl_pathv[k], '/');
				name = name ? name + 1 : g.gl_pathv[k];
				const polvex_ops *iw = polvex_backend(name);
				if (iw) {
					print_info(iw, name);
					printf("\n");
				}
			}
			globfree(&g);
		}
		polvex_finish();
		return 0;
	}
	if (argc > 3) {
		const polvex_ops *iw = polvex_backend_by_name(argv[1]);
		if (!iw) {
			fprintf(stderr, "No such wireless backend: %s\n", argv[1]);
			return 1;
		}
		if (!strcmp(argv[2], "path")) {
			const char *path = nullptr;
			if (iw->phy_path && !iw->phy_path(argv[3], &path) && path)
				printf("%s\n", path);
		} else if (argv[2][0] == 'p') {
			char phy[32] = {};
			if (!iw->lookup_phy)
				fprintf(stderr, "Not supported\n");
			else if (iw->lookup_phy(argv[3], phy))
				fprintf(stderr, "Phy not found\n");
			else
				printf("%s\n", phy);
		} else {
			fprintf(stderr, "Unknown command: %s\n", argv[2]);
			polvex_finish();
			return 1;
		}
		polvex_finish();
		return 0;
	}
	const polvex_ops *iw = polvex_backend(argv[1]);
	if (!iw) {
		fprintf(stderr, "No such wireless device: %s\n", argv[1]);
		polvex_finish();
		return 1;
	}
	switch (argv[2][0]) {
	case 'i':
		print_info(iw, argv[1]);
		break;
	case 's':
		print_scan(iw, argv[1]);
		break;
	case 't':
		print_txpwrlist(iw, argv[1]);
		break;
	case 'f':
		print_freqlist(iw, argv[1]);
		break;
	case 'a':
		print_assoclist(iw, argv[1]);
		break;
	case 'c':
		print_countrylist(iw, argv[1]);
		break;
	case 'h':
		print_htmodelist(iw, argv[1]);
		break;
	default:
		fprintf(stderr, "Unknown command: %s\n", argv[2]);
		polvex_finish();
		return 1;
	}
	polvex_finish();
	return 0;
}
