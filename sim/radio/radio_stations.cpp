// Stations of the simulated interfaces, from the state file "stations".
#include "radio_stations.h"

#include "radio_model.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <cstdio>
#include <fstream>
#include <sstream>

std::vector<radio_station> radio_stations_of(const std::string &ifname)
{
	std::vector<radio_station> out;
	std::ifstream f(radio_dir() + "/stations");
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string name, mac;
		radio_station s{};
		if (!(in >> name >> mac >> s.signal >> s.tx_rate >> s.inactive) || name != ifname)
			continue;
		unsigned b[6];
		if (sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3],
		           &b[4], &b[5]) != 6)
			continue;
		for (int k = 0; k < 6; k++)
			s.mac[k] = uint8_t(b[k]);
		out.push_back(s);
	}
	return out;
}

void radio_put_station(nl_msg *m, const radio_station &s)
{
	nla_put(m, NL80211_ATTR_MAC, 6, s.mac);
	nlattr *info = nla_nest_start(m, NL80211_ATTR_STA_INFO);
	nla_put_u32(m, NL80211_STA_INFO_INACTIVE_TIME, s.inactive);
	nla_put_u8(m, NL80211_STA_INFO_SIGNAL, uint8_t(int8_t(s.signal)));
	nlattr *rate = nla_nest_start(m, NL80211_STA_INFO_TX_BITRATE);
	nla_put_u16(m, NL80211_RATE_INFO_BITRATE, uint16_t(s.tx_rate));
	nla_put_u32(m, NL80211_RATE_INFO_BITRATE32, s.tx_rate);
	nla_nest_end(m, rate);
	nla_nest_end(m, info);
}
