// Stations associated with an interface and its station peers.
#include "nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>

#include <cstring>
#include <dirent.h>

namespace
{

nla_policy sta_policy[NL_STA_MAX + 1];
nla_policy rate_policy[NL_RATE_MAX + 1];

void init_policies()
{
	if (sta_policy[NL80211_STA_INFO_SIGNAL].type)
		return;
	const int u32s[] = {NL80211_STA_INFO_INACTIVE_TIME,
	                    NL80211_STA_INFO_CONNECTED_TIME,
	                    NL80211_STA_INFO_RX_PACKETS,
	                    NL80211_STA_INFO_TX_PACKETS,
	                    NL80211_STA_INFO_RX_BYTES,
	                    NL80211_STA_INFO_TX_BYTES,
	                    NL80211_STA_INFO_TX_RETRIES,
	                    NL80211_STA_INFO_TX_FAILED,
	                    NL80211_STA_INFO_EXPECTED_THROUGHPUT,
	                    NL80211_STA_INFO_LOCAL_PM,
	                    NL80211_STA_INFO_PEER_PM,
	                    NL80211_STA_INFO_NONPEER_PM};
	for (int a : u32s)
		sta_policy[a].type = NLA_U32;
	sta_policy[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
	sta_policy[NL80211_STA_INFO_SIGNAL_AVG].type = NLA_U8;
	sta_policy[NL80211_STA_INFO_PLINK_STATE].type = NLA_U8;
	sta_policy[NL80211_STA_INFO_LLID].type = NLA_U16;
	sta_policy[NL80211_STA_INFO_PLID].type = NLA_U16;
	sta_policy[NL80211_STA_INFO_T_OFFSET].type = NLA_U64;
	sta_policy[NL80211_STA_INFO_RX_DROP_MISC].type = NLA_U64;
	sta_policy[NL80211_STA_INFO_RX_BITRATE].type = NLA_NESTED;
	sta_policy[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
	sta_policy[NL80211_STA_INFO_STA_FLAGS].minlen = sizeof(nl80211_sta_flag_update);
	const int u8s[] = {NL80211_RATE_INFO_MCS,     NL80211_RATE_INFO_VHT_MCS,
	                   NL80211_RATE_INFO_VHT_NSS, NL80211_RATE_INFO_HE_MCS,
	                   NL80211_RATE_INFO_HE_NSS,  NL80211_RATE_INFO_HE_GI,
	                   NL80211_RATE_INFO_HE_DCM};
	for (int a : u8s)
		rate_policy[a].type = NLA_U8;
	rate_policy[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
	rate_policy[NL80211_RATE_INFO_BITRATE32].type = NLA_U32;
}

bool parse_nested(nlattr **tb, int max, nlattr *a, nla_policy *policy)
{
	return nla_parse_nested(tb, max, a, policy) == 0;
}

void rate_info(nlattr *a, polvex_rate_entry *r)
{
	nlattr *ri[NL_RATE_MAX + 1];
	if (!parse_nested(ri, NL_RATE_MAX, a, rate_policy))
		return;
	if (ri[NL80211_RATE_INFO_BITRATE32])
		r->rate = nla_get_u32(ri[NL80211_RATE_INFO_BITRATE32]) * 100;
	else if (ri[NL80211_RATE_INFO_BITRATE])
		r->rate = nla_get_u16(ri[NL80211_RATE_INFO_BITRATE]) * 100u;
	if (ri[NL80211_RATE_INFO_HE_MCS]) {
		r->is_he = 1;
		r->mcs = int8_t(nla_get_u8(ri[NL80211_RATE_INFO_HE_MCS]));
		if (ri[NL80211_RATE_INFO_HE_NSS])
			r->nss = nla_get_u8(ri[NL80211_RATE_INFO_HE_NSS]);
		if (ri[NL80211_RATE_INFO_HE_GI])
			r->he_gi = nla_get_u8(ri[NL80211_RATE_INFO_HE_GI]);
		if (ri[NL80211_RATE_INFO_HE_DCM])
			r->he_dcm = nla_get_u8(ri[NL80211_RATE_INFO_HE_DCM]);
	} else if (ri[NL80211_RATE_INFO_VHT_MCS]) {
		r->is_vht = 1;
		r->mcs = int8_t(nla_get_u8(ri[NL80211_RATE_INFO_VHT_MCS]));
		if (ri[NL80211_RATE_INFO_VHT_NSS])
			r->nss = nla_get_u8(ri[NL80211_RATE_INFO_VHT_NSS]);
	} else if (ri[NL80211_RATE_INFO_MCS]) {
		r->is_ht = 1;
		r->mcs = int8_t(nla_get_u8(ri[NL80211_RATE_INFO_MCS]));
	}
	if (ri[NL80211_RATE_INFO_5_MHZ_WIDTH])
		r->mhz = 5;
	else if (ri[NL80211_RATE_INFO_10_MHZ_WIDTH])
		r->mhz = 10;
	else if (ri[NL80211_RATE_INFO_40_MHZ_WIDTH])
		r->mhz = 40;
	else if (ri[NL80211_RATE_INFO_80_MHZ_WIDTH])
		r->mhz = 80;
	else if (ri[NL80211_RATE_INFO_80P80_MHZ_WIDTH] || ri[NL80211_RATE_INFO_160_MHZ_WIDTH])
		r->mhz = 160;
	else
		r->mhz = 20;
	if (ri[NL80211_RATE_INFO_SHORT_GI])
		r->is_short_gi = 1;
	r->is_40mhz = r->mhz == 40;
}

const char *plink_name(unsigned s)
{
	static const char *const names[] = {"LISTEN", "OPN_SNT", "OPN_RCVD", "CNF_RCVD",
	                                    "ESTAB",  "HOLDING", "BLOCKED"};
	return s < 7 ? names[s] : "UNKNOWN";
}

const char *pm_name(unsigned m)
{
	switch (m) {
	case 1:
		return "ACTIVE";
	case 2:
		return "LIGHT SLEEP";
	case 3:
		return "DEEP SLEEP";
	}
	return "UNKNOWN";
}

bool station_peer_of(const char *entry, const char *ifname)
{
	size_t n = strlen(ifname);
	return !strncmp(entry, ifname, n) && (!entry[n] || !strncmp(entry + n, ".sta", 4));
}

} // namespace

int nl_assoc_cb(nl_msg *msg, void *arg)
{
	init_policies();
	nl_list *l = static_cast<nl_list *>(arg);
	if (l->len + int(sizeof(polvex_assoclist_entry)) > l->size)
		return NL_SKIP;
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb))
		return NL_SKIP;
	polvex_assoclist_entry *e = reinterpret_cast<polvex_assoclist_entry *>(l->buf + l->len);
	memset(e, 0, sizeof(*e));
	if (tb[NL80211_ATTR_MAC])
		memcpy(e->mac, nla_data(tb[NL80211_ATTR_MAC]), 6);
	nlattr *si[NL_STA_MAX + 1];
	if (tb[NL80211_ATTR_STA_INFO] &&
	    parse_nested(si, NL_STA_MAX, tb[NL80211_ATTR_STA_INFO], sta_policy)) {
		if (si[NL80211_STA_INFO_SIGNAL])
			e->signal = int8_t(nla_get_u8(si[NL80211_STA_INFO_SIGNAL]));
		if (si[NL80211_STA_INFO_SIGNAL_AVG])
			e->signal_avg = int8_t(nla_get_u8(si[NL80211_STA_INFO_SIGNAL_AVG]));
		if (si[NL80211_STA_INFO_INACTIVE_TIME])
			e->inactive = nla_get_u32(si[NL80211_STA_INFO_INACTIVE_TIME]);
		if (si[NL80211_STA_INFO_CONNECTED_TIME])
			e->connected_time = nla_get_u32(si[NL80211_STA_INFO_CONNECTED_TIME]);
		if (si[NL80211_STA_INFO_RX_PACKETS])
			e->rx_packets = nla_get_u32(si[NL80211_STA_INFO_RX_PACKETS]);
		if (si[NL80211_STA_INFO_TX_PACKETS])
			e->tx_packets = nla_get_u32(si[NL80211_STA_INFO_TX_PACKETS]);
		if (si[NL80211_STA_INFO_RX_BITRATE])
			rate_info(si[NL80211_STA_INFO_RX_BITRATE], &e->rx_rate);
		if (si[NL80211_STA_INFO_TX_BITRATE])
			rate_info(si[NL80211_STA_INFO_TX_BITRATE], &e->tx_rate);
		if (si[NL80211_STA_INFO_RX_BYTES])
			e->rx_bytes = nla_get_u32(si[NL80211_STA_INFO_RX_BYTES]);
		if (si[NL80211_STA_INFO_TX_BYTES])
			e->tx_bytes = nla_get_u32(si[NL80211_STA_INFO_TX_BYTES]);
		if (si[NL80211_STA_INFO_TX_RETRIES])
			e->tx_retries = nla_get_u32(si[NL80211_STA_INFO_TX_RETRIES]);
		if (si[NL80211_STA_INFO_TX_FAILED])
			e->tx_failed = nla_get_u32(si[NL80211_STA_INFO_TX_FAILED]);
		if (si[NL80211_STA_INFO_T_OFFSET])
			e->t_offset = nla_get_u64(si[NL80211_STA_INFO_T_OFFSET]);
		if (si[NL80211_STA_INFO_RX_DROP_MISC])
			e->rx_drop_misc = nla_get_u64(si[NL80211_STA_INFO_RX_DROP_MISC]);
		if (si[NL80211_STA_INFO_EXPECTED_THROUGHPUT])
			e->thr = nla_get_u32(si[NL80211_STA_INFO_EXPECTED_THROUGHPUT]);
		if (si[NL80211_STA_INFO_LLID])
			e->llid = nla_get_u16(si[NL80211_STA_INFO_LLID]);
		if (si[NL80211_STA_INFO_PLID])
			e->plid = nla_get_u16(si[NL80211_STA_INFO_PLID]);
		if (si[NL80211_STA_INFO_PLINK_STATE])
			polvex_copy(e->plink_state, sizeof(e->plink_state),
			            plink_name(nla_get_u8(si[NL80211_STA_INFO_PLINK_STATE])));
		if (si[NL80211_STA_INFO_LOCAL_PM])
			polvex_copy(e->local_ps, sizeof(e->local_ps),
			            pm_name(nla_get_u32(si[NL80211_STA_INFO_LOCAL_PM])));
		if (si[NL80211_STA_INFO_PEER_PM])
			polvex_copy(e->peer_ps, sizeof(e->peer_ps),
			            pm_name(nla_get_u32(si[NL80211_STA_INFO_PEER_PM])));
		if (si[NL80211_STA_INFO_NONPEER_PM])
			polvex_copy(e->nonpeer_ps, sizeof(e->nonpeer_ps),
			            pm_name(nla_get_u32(si[NL80211_STA_INFO_NONPEER_PM])));
		if (si[NL80211_STA_INFO_STA_FLAGS]) {
			nl80211_sta_flag_update f;
			memcpy(&f, nla_data(si[NL80211_STA_INFO_STA_FLAGS]), sizeof(f));
			uint32_t on = f.mask & f.set;
			e->is_authorized = !!(on & (1u << NL80211_STA_FLAG_AUTHORIZED));
			e->is_authenticated = !!(on & (1u << NL80211_STA_FLAG_AUTHENTICATED));
			e->is_preamble_short = !!(on & (1u << NL80211_STA_FLAG_SHORT_PREAMBLE));
			e->is_wme = !!(on & (1u << NL80211_STA_FLAG_WME));
			e->is_mfp = !!(on & (1u << NL80211_STA_FLAG_MFP));
			e->is_tdls = !!(on & (1u << NL80211_STA_FLAG_TDLS_PEER));
		}
	}
	l->len += int(sizeof(*e));
	return NL_SKIP;
}

int nl80211_assoclist(const char *ifname, char *buf, int *len)
{
	*len = 0;
	DIR *d = opendir("/sys/class/net");
	if (!d)
		return -1;
	// the list stops where the caller's buffer does
	nl_list l = {buf, 0, POLVEX_BUFSIZE};
	while (dirent *de = readdir(d)) {
		if (ifname && station_peer_of(de->d_name, ifname))
			nl_request(de->d_name, NL80211_CMD_GET_STATION, NLM_F_DUMP, nl_assoc_cb,
			           &l);
	}
	closedir(d);
	int noise;
	if (!nl80211_ops.noise(ifname, &noise))
		for (int off = 0; off + int(sizeof(polvex_assoclist_entry)) <= l.len;
		     off += int(sizeof(polvex_assoclist_entry)))
			reinterpret_cast<polvex_assoclist_entry *>(buf + off)->noise =
			        int8_t(noise);
	*len = l.len;
	return 0;
}
