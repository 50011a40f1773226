// Replies of any shape handed to every parser of the nl80211 backend: the
// input is the generic netlink payload (header and attributes) of one
// message.
#include "nl80211.h"

#include <linux/genetlink.h>
#include <netlink/genl/genl.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 16384)
		return 0;
	nl_msg *msg = nlmsg_alloc_size(size + NLMSG_HDRLEN + 64);
	if (!msg)
		return 0;
	if (!nlmsg_put(msg, 0, 0, 0x20, 0, 0) ||
	    nlmsg_append(msg, const_cast<uint8_t *>(data), size, 1) < 0) {
		nlmsg_free(msg);
		return 0;
	}
	static char buf[POLVEX_BUFSIZE];
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	nl_capa c{};
	nl_freqlist_cb(msg, &l);
	nl_survey_cb(msg, &l);
	nl_capa_cb(msg, &c);
	int hw, ht;
	nl_capa_eval(&c, &hw, &ht);
	nl_station_avg a{};
	nl_station_cb(msg, &a);
	nl_iface_info i{};
	nl_iface_cb(msg, &i);
	nl_scan_info s{};
	nl_scan_cb(msg, &s);
	int mb = 0;
	nl_mbssid_cb(msg, &mb);
	nl_txpwr t = {0, -1};
	nl_txpwr_cb(msg, &t);
	int8_t noise = 0;
	nl_noise_cb(msg, &noise);
	char cc[3] = {};
	nl_country_cb(msg, cc);
	char phy[32];
	nl_phyname_cb(msg, phy);
	uint32_t f = 0;
	nl_features_cb(msg, &f);
	nlmsg_free(msg);
	return 0;
}
