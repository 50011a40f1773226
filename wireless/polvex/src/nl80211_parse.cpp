// Parsers of nl80211 replies: each reads the attributes it needs, checked
// against a policy, and answers NL_SKIP so that dumps go on.
#include "nl80211.h"

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>

#include <cstring>

namespace
{

nla_policy freq_policy[NL_FREQ_MAX + 1];
nla_policy band_policy[NL_BAND_MAX + 1];
nla_policy iftype_policy[NL_BAND_IFTYPE_MAX + 1];
nla_policy survey_policy[NL_SURVEY_MAX + 1];
nla_policy sta_policy[NL_STA_MAX + 1];
nla_policy rate_policy[NL_RATE_MAX + 1];
nla_policy bss_policy[NL_BSS_MAX + 1];
nla_policy comb_policy[NL_COMB_MAX + 1];
nla_policy limit_policy[NL_LIMIT_MAX + 1];

void init_policies()
{
	if (freq_policy[NL80211_FREQUENCY_ATTR_FREQ].type)
		return;
	freq_policy[NL80211_FREQUENCY_ATTR_FREQ].type = NLA_U32;
	freq_policy[NL80211_FREQUENCY_ATTR_MAX_TX_POWER].type = NLA_U32;
	const int freq_flags[] = {
	        NL80211_FREQUENCY_ATTR_DISABLED,     NL80211_FREQUENCY_ATTR_NO_IR,
	        NL80211_FREQUENCY_ATTR_RADAR,        NL80211_FREQUENCY_ATTR_NO_HT40_MINUS,
	        NL80211_FREQUENCY_ATTR_NO_HT40_PLUS, NL80211_FREQUENCY_ATTR_NO_80MHZ,
	        NL80211_FREQUENCY_ATTR_NO_160MHZ,    NL80211_FREQUENCY_ATTR_NO_20MHZ,
	        NL80211_FREQUENCY_ATTR_NO_10MHZ};
	for (int a : freq_flags)
		freq_policy[a].type = NLA_FLAG;
	band_policy[NL80211_BAND_ATTR_FREQS].type = NLA_NESTED;
	band_policy[NL80211_BAND_ATTR_HT_CAPA].type = NLA_U16;
	band_policy[NL80211_BAND_ATTR_VHT_CAPA].type = NLA_U32;
	band_policy[NL80211_BAND_ATTR_IFTYPE_DATA].type = NLA_NESTED;
	survey_policy[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
	survey_policy[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
	survey_policy[NL80211_SURVEY_INFO_IN_USE].type = NLA_FLAG;
	const int times[] = {NL80211_SURVEY_INFO_TIME, NL80211_SURVEY_INFO_TIME_BUSY,
	                     NL80211_SURVEY_INFO_TIME_EXT_BUSY, NL80211_SURVEY_INFO_TIME_RX,
	                     NL80211_SURVEY_INFO_TIME_TX};
	for (int a : times)
		survey_policy[a].type = NLA_U64;
	sta_policy[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
	sta_policy[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
	rate_policy[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
	bss_policy[NL80211_BSS_BSSID].minlen = 6;
	bss_policy[NL80211_BSS_FREQUENCY].type = NLA_U32;
	bss_policy[NL80211_BSS_STATUS].type = NLA_U32;
	comb_policy[NL80211_IFACE_COMB_LIMITS].type = NLA_NESTED;
	limit_policy[NL80211_IFACE_LIMIT_MAX].type = NLA_U32;
	limit_policy[NL80211_IFACE_LIMIT_TYPES].type = NLA_NESTED;
}

bool parse_nested(nlattr **tb, int max, nlattr *a, nla_policy *policy)
{
	init_policies();
	return nla_parse_nested(tb, max, a, policy) == 0;
}

// Room for one more entry of `size` bytes in a caller's list buffer.
void *list_add(nl_list *l, size_t size)
{
	if (l->len < 0 || size_t(l->len) + size > size_t(l->size))
		return nullptr;
	void *e = l->buf + l->len;
	memset(e, 0, size);
	l->len += int(size);
	return e;
}

uint8_t band_of(uint32_t f)
{
	if (f >= 2401 && f <= 2484)
		return 1;
	if (f >= 5001 && f <= 5849)
		return 2;
	if (f >= 6001 && f <= 7119)
		return 4;
	if (f >= 56160)
		return 8;
	return 0;
}

// Hands f the attributes of each frequency of each band, until f returns false.
template <typename F> void for_each_freq(nlattr *bands, F f)
{
	nlattr *band;
	int rem;
	nla_for_each_nested(band, bands, rem)
	{
		nlattr *bt[NL_BAND_MAX + 1];
		if (!parse_nested(bt, NL_BAND_MAX, band, band_policy) ||
		    !bt[NL80211_BAND_ATTR_FREQS])
			continue;
		nlattr *fr;
		int rem2;
		nla_for_each_nested(fr, bt[NL80211_BAND_ATTR_FREQS], rem2)
		{
			nlattr *ft[NL_FREQ_MAX + 1];
			if (parse_nested(ft, NL_FREQ_MAX, fr, freq_policy) && !f(ft))
				return;
		}
	}
}

} // namespace

int nl_features_cb(nl_msg *msg, void *arg)
{
	nlattr *tb[NL_ATTR_MAX + 1];
	uint32_t *f = static_cast<uint32_t *>(arg);
	if (nl_parse(msg, tb) && tb[NL80211_ATTR_PROTOCOL_FEATURES])
		*f = nla_get_u32(tb[NL80211_ATTR_PROTOCOL_FEATURES]);
	return NL_SKIP;
}

int nl_capa_cb(nl_msg *msg, void *arg)
{
	nl_capa *c = static_cast<nl_capa *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_WIPHY_BANDS])
		return NL_SKIP;
	nlattr *band;
	int rem;
	nla_for_each_nested(band, tb[NL80211_ATTR_WIPHY_BANDS], rem)
	{
		nlattr *bt[NL_BAND_MAX + 1];
		if (!parse_nested(bt, NL_BAND_MAX, band, band_policy))
			continue;
		if (bt[NL80211_BAND_ATTR_HT_CAPA])
			c->ht_capa = nla_get_u16(bt[NL80211_BAND_ATTR_HT_CAPA]);
		if (bt[NL80211_BAND_ATTR_VHT_CAPA])
			c->vht_capa = nla_get_u32(bt[NL80211_BAND_ATTR_VHT_CAPA]);
		if (bt[NL80211_BAND_ATTR_IFTYPE_DATA]) {
			nlattr *it;
			int rem2;
			nla_for_each_nested(it, bt[NL80211_BAND_ATTR_IFTYPE_DATA], rem2)
			{
				nlattr *itb[NL_BAND_IFTYPE_MAX + 1];
				if (!parse_nested(itb, NL_BAND_IFTYPE_MAX, it, iftype_policy))
					continue;
				nlattr *phy = itb[NL80211_BAND_IFTYPE_ATTR_HE_CAP_PHY];
				if (!phy)
					continue;
				size_t n = size_t(nla_len(phy));
				if (n > sizeof(c->he_phy))
					n = sizeof(c->he_phy);
				memcpy(c->he_phy, nla_data(phy), n);
			}
		}
		if (bt[NL80211_BAND_ATTR_FREQS]) {
			nlattr *fr;
			int rem2;
			nla_for_each_nested(fr, bt[NL80211_BAND_ATTR_FREQS], rem2)
			{
				nlattr *ft[NL_FREQ_MAX + 1];
				if (!parse_nested(ft, NL_FREQ_MAX, fr, freq_policy) ||
				    !ft[NL80211_FREQUENCY_ATTR_FREQ])
					continue;
				c->bands |= band_of(nla_get_u32(ft[NL80211_FREQUENCY_ATTR_FREQ]));
			}
		}
		c->done = true;
	}
	return NL_SKIP;
}

void nl_capa_eval(const nl_capa *c, int *hw_out, int *ht_out)
{
	int hw = 0, ht = 0;
	if (c->ht_capa) {
		hw |= POLVEX_80211_N;
		ht |= POLVEX_HTMODE_HT20;
		if (c->ht_capa & (1 << 1))
			ht |= POLVEX_HTMODE_HT40;
	}
	uint8_t h = c->he_phy[0];
	if (h) {
		hw |= POLVEX_80211_AX;
		ht |= POLVEX_HTMODE_HE20;
		if (h & (1 << 1))
			ht |= POLVEX_HTMODE_HE40;
		if (h & (1 << 2))
			ht |= POLVEX_HTMODE_HE40 | POLVEX_HTMODE_HE80;
		if (h & (1 << 3))
			ht |= POLVEX_HTMODE_HE160;
		if (h & (1 << 4))
			ht |= POLVEX_HTMODE_HE80_80 | POLVEX_HTMODE_HE160;
	}
	if (c->bands & 1)
		hw |= POLVEX_80211_B | POLVEX_80211_G;
	if (c->bands & 2) {
		if (c->vht_capa) {
			hw |= POLVEX_80211_AC;
			ht |= POLVEX_HTMODE_VHT20 | POLVEX_HTMODE_VHT40 | POLVEX_HTMODE_VHT80;
			switch ((c->vht_capa >> 2) & 3) {
			case 1:
				ht |= POLVEX_HTMODE_VHT160;
				break;
			case 2:
				ht |= POLVEX_HTMODE_VHT80_80 | POLVEX_HTMODE_VHT160;
				break;
			}
		} else {
			hw |= POLVEX_80211_A;
		}
	}
	if (c->bands & 8)
		hw |= POLVEX_80211_AD;
	*hw_out = hw;
	*ht_out = ht;
}

int nl_freqlist_cb(nl_msg *msg, void *arg)
{
	nl_list *l = static_cast<nl_list *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_WIPHY_BANDS])
		return NL_SKIP;
	for_each_freq(tb[NL80211_ATTR_WIPHY_BANDS], [l](nlattr **ft) {
		if (!ft[NL80211_FREQUENCY_ATTR_FREQ] || ft[NL80211_FREQUENCY_ATTR_DISABLED])
			return true;
		auto *e = static_cast<polvex_freqlist_entry *>(
		        list_add(l, sizeof(polvex_freqlist_entry)));
		if (!e)
			return false;
		e->mhz = nla_get_u32(ft[NL80211_FREQUENCY_ATTR_FREQ]);
		e->channel = uint8_t(polvex_freq2channel(int(e->mhz)));
		e->restricted =
		        ft[NL80211_FREQUENCY_ATTR_NO_IR] && !ft[NL80211_FREQUENCY_ATTR_RADAR];
		if (ft[NL80211_FREQUENCY_ATTR_NO_HT40_MINUS])
			e->flags |= POLVEX_FREQ_NO_HT40MINUS;
		if (ft[NL80211_FREQUENCY_ATTR_NO_HT40_PLUS])
			e->flags |= POLVEX_FREQ_NO_HT40PLUS;
		if (ft[NL80211_FREQUENCY_ATTR_NO_80MHZ])
			e->flags |= POLVEX_FREQ_NO_80MHZ;
		if (ft[NL80211_FREQUENCY_ATTR_NO_160MHZ])
			e->flags |= POLVEX_FREQ_NO_160MHZ;
		if (ft[NL80211_FREQUENCY_ATTR_NO_20MHZ])
			e->flags |= POLVEX_FREQ_NO_20MHZ;
		if (ft[NL80211_FREQUENCY_ATTR_NO_10MHZ])
			e->flags |= POLVEX_FREQ_NO_10MHZ;
		return true;
	});
	return NL_SKIP;
}

int nl_txpwr_cb(nl_msg *msg, void *arg)
{
	nl_txpwr *t = static_cast<nl_txpwr *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_WIPHY_BANDS])
		return NL_SKIP;
	for_each_freq(tb[NL80211_ATTR_WIPHY_BANDS], [t](nlattr **ft) {
		if (!ft[NL80211_FREQUENCY_ATTR_FREQ] || !ft[NL80211_FREQUENCY_ATTR_MAX_TX_POWER])
			return true;
		int ch = polvex_freq2channel(int(nla_get_u32(ft[NL80211_FREQUENCY_ATTR_FREQ])));
		if (t->channel == 0 || t->channel == ch)
			t->max = int(nla_get_u32(ft[NL80211_FREQUENCY_ATTR_MAX_TX_POWER]) * 0.01);
		return true;
	});
	return NL_SKIP;
}

int nl_survey_cb(nl_msg *msg, void *arg)
{
	nl_list *l = static_cast<nl_list *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	nlattr *st[NL_SURVEY_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_SURVEY_INFO] ||
	    !parse_nested(st, NL_SURVEY_MAX, tb[NL80211_ATTR_SURVEY_INFO], survey_policy))
		return NL_SKIP;
	auto *e = static_cast<polvex_survey_entry *>(list_add(l, sizeof(polvex_survey_entry)));
	if (!e)
		return NL_SKIP;
	if (st[NL80211_SURVEY_INFO_FREQUENCY])
		e->mhz = nla_get_u32(st[NL80211_SURVEY_INFO_FREQUENCY]);
	if (st[NL80211_SURVEY_INFO_NOISE])
		e->noise = int8_t(nla_get_u8(st[NL80211_SURVEY_INFO_NOISE]));
	if (st[NL80211_SURVEY_INFO_TIME])
		e->active_time = nla_get_u64(st[NL80211_SURVEY_INFO_TIME]);
	if (st[NL80211_SURVEY_INFO_TIME_BUSY])
		e->busy_time = nla_get_u64(st[NL80211_SURVEY_INFO_TIME_BUSY]);
	if (st[NL80211_SURVEY_INFO_TIME_EXT_BUSY])
		e->busy_time_ext = nla_get_u64(st[NL80211_SURVEY_INFO_TIME_EXT_BUSY]);
	if (st[NL80211_SURVEY_INFO_TIME_RX])
		e->rxtime = nla_get_u64(st[NL80211_SURVEY_INFO_TIME_RX]);
	if (st[NL80211_SURVEY_INFO_TIME_TX])
		e->txtime = nla_get_u64(st[NL80211_SURVEY_INFO_TIME_TX]);
	return NL_SKIP;
}

int nl_noise_cb(nl_msg *msg, void *arg)
{
	int8_t *noise = static_cast<int8_t *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	nlattr *st[NL_SURVEY_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_SURVEY_INFO] ||
	    !parse_nested(st, NL_SURVEY_MAX, tb[NL80211_ATTR_SURVEY_INFO], survey_policy) ||
	    !st[NL80211_SURVEY_INFO_NOISE])
		return NL_SKIP;
	if (*noise == 0 || st[NL80211_SURVEY_INFO_IN_USE])
		*noise = int8_t(nla_get_u8(st[NL80211_SURVEY_INFO_NOISE]));
	return NL_SKIP;
}

int nl_station_cb(nl_msg *msg, void *arg)
{
	nl_station_avg *a = static_cast<nl_station_avg *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	nlattr *sinfo[NL_STA_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_STA_INFO] ||
	    !parse_nested(sinfo, NL_STA_MAX, tb[NL80211_ATTR_STA_INFO], sta_policy))
		return NL_SKIP;
	if (sinfo[NL80211_STA_INFO_SIGNAL]) {
		int s = int8_t(nla_get_u8(sinfo[NL80211_STA_INFO_SIGNAL]));
		a->signal = int8_t((a->signal * a->signal_n + s) / (a->signal_n + 1));
		a->signal_n++;
	}
	nlattr *rinfo[NL_RATE_MAX + 1];
	if (sinfo[NL80211_STA_INFO_TX_BITRATE] &&
	    parse_nested(rinfo, NL_RATE_MAX, sinfo[NL80211_STA_INFO_TX_BITRATE], rate_policy) &&
	    rinfo[NL80211_RATE_INFO_BITRATE]) {
		int r = nla_get_u16(rinfo[NL80211_RATE_INFO_BITRATE]);
		a->rate = uint16_t((a->rate * a->rate_n + r) / (a->rate_n + 1));
		a->rate_n++;
	}
	return NL_SKIP;
}

int nl_iface_cb(nl_msg *msg, void *arg)
{
	nl_iface_info *i = static_cast<nl_iface_info *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb))
		return NL_SKIP;
	if (tb[NL80211_ATTR_IFTYPE])
		i->iftype = int(nla_get_u32(tb[NL80211_ATTR_IFTYPE]));
	if (tb[NL80211_ATTR_WIPHY_FREQ])
		i->freq = int(nla_get_u32(tb[NL80211_ATTR_WIPHY_FREQ]));
	if (tb[NL80211_ATTR_CENTER_FREQ1])
		i->center1 = int(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ1]));
	if (tb[NL80211_ATTR_CENTER_FREQ2])
		i->center2 = int(nla_get_u32(tb[NL80211_ATTR_CENTER_FREQ2]));
	if (tb[NL80211_ATTR_CHANNEL_WIDTH])
		i->width = int(nla_get_u32(tb[NL80211_ATTR_CHANNEL_WIDTH]));
	if (tb[NL80211_ATTR_BSS_HT_OPMODE]) {
		nlattr *a = tb[NL80211_ATTR_BSS_HT_OPMODE];
		i->ht_opmode = nla_len(a) >= 4 ? nla_get_u32(a) : nla_get_u16(a);
	}
	if (tb[NL80211_ATTR_WIPHY_TX_POWER_LEVEL])
		i->txpower_mbm = int(nla_get_u32(tb[NL80211_ATTR_WIPHY_TX_POWER_LEVEL]));
	if (tb[NL80211_ATTR_MAC]) {
		memcpy(i->mac, nla_data(tb[NL80211_ATTR_MAC]), 6);
		i->has_mac = true;
	}
	return NL_SKIP;
}

int nl_scan_cb(nl_msg *msg, void *arg)
{
	nl_scan_info *s = static_cast<nl_scan_info *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	nlattr *bss[NL_BSS_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_BSS] ||
	    !parse_nested(bss, NL_BSS_MAX, tb[NL80211_ATTR_BSS], bss_policy))
		return NL_SKIP;
	nlattr *status = bss[NL80211_BSS_STATUS];
	if (status && bss[NL80211_BSS_FREQUENCY])
		s->freq = int(nla_get_u32(bss[NL80211_BSS_FREQUENCY]));
	nlattr *ies = bss[NL80211_BSS_INFORMATION_ELEMENTS];
	if (!status || nla_get_u32(status) >= 3 || !bss[NL80211_BSS_BSSID] || !ies)
		return NL_SKIP;
	if (!s->has_bssid) {
		memcpy(s->bssid, nla_data(bss[NL80211_BSS_BSSID]), 6);
		s->has_bssid = true;
	}
	const uint8_t *ie = static_cast<const uint8_t *>(nla_data(ies));
	int left = nla_len(ies);
	while (left >= 2 && ie[1] <= left - 2) {
		if (ie[0] == 0) {
			size_t n = ie[1] > POLVEX_ESSID_MAX_SIZE ? POLVEX_ESSID_MAX_SIZE : ie[1];
			memcpy(s->ssid, ie + 2, n);
			s->ssid[n] = 0;
			break;
		}
		left -= ie[1] + 2;
		ie += ie[1] + 2;
	}
	return NL_SKIP;
}

int nl_mbssid_cb(nl_msg *msg, void *arg)
{
	int *res = static_cast<int *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb) || !tb[NL80211_ATTR_INTERFACE_COMBINATIONS])
		return NL_SKIP;
	nlattr *comb;
	int rem;
	nla_for_each_nested(comb, tb[NL80211_ATTR_INTERFACE_COMBINATIONS], rem)
	{
		nlattr *ct[NL_COMB_MAX + 1];
		if (!parse_nested(ct, NL_COMB_MAX, comb, comb_policy) ||
		    !ct[NL80211_IFACE_COMB_LIMITS])
			continue;
		nlattr *lim;
		int rem2;
		nla_for_each_nested(lim, ct[NL80211_IFACE_COMB_LIMITS], rem2)
		{
			nlattr *lt[NL_LIMIT_MAX + 1];
			if (!parse_nested(lt, NL_LIMIT_MAX, lim, limit_policy) ||
			    !lt[NL80211_IFACE_LIMIT_MAX] || !lt[NL80211_IFACE_LIMIT_TYPES] ||
			    nla_get_u32(lt[NL80211_IFACE_LIMIT_MAX]) < 2)
				continue;
			nlattr *t;
			int rem3;
			nla_for_each_nested(t, lt[NL80211_IFACE_LIMIT_TYPES], rem3)
			{
				if (nla_type(t) == NL80211_IFTYPE_AP)
					*res = 1;
			}
		}
	}
	return NL_SKIP;
}

int nl_country_cb(nl_msg *msg, void *arg)
{
	char *buf = static_cast<char *>(arg);
	nlattr *tb[NL_ATTR_MAX + 1];
	if (!nl_parse(msg, tb))
		return NL_SKIP;
	if (tb[NL80211_ATTR_REG_ALPHA2]) {
		memcpy(buf, nla_data(tb[NL80211_ATTR_REG_ALPHA2]), 2);
	} else {
		buf[0] = 0;
	}
	return NL_SKIP;
}
