// Scan results of the simulated interfaces, from the state file "bss".
#include "radio_bss.h"

#include "radio_model.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

bool hex_bytes(const std::string &s, std::vector<uint8_t> *out)
{
	if (s == "-")
		return true;
	if (s.size() % 2)
		return false;
	for (size_t k = 0; k < s.size(); k += 2) {
		unsigned v;
		if (sscanf(s.substr(k, 2).c_str(), "%2x", &v) != 1)
			return false;
		out->push_back(uint8_t(v));
	}
	return true;
}

} // namespace

std::vector<radio_bss> radio_bss_of(const std::string &ifname)
{
	std::vector<radio_bss> out;
	std::ifstream f(radio_dir() + "/bss");
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string name, mac, capa, ies;
		radio_bss b{};
		if (!(in >> name >> mac >> b.freq >> b.signal_mbm >> capa >> ies) || name != ifname)
			continue;
		unsigned m[6];
		if (sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &m[0], &m[1], &m[2], &m[3],
		           &m[4], &m[5]) != 6)
			continue;
		for (int k = 0; k < 6; k++)
			b.bssid[k] = uint8_t(m[k]);
		b.capability = uint16_t(strtoul(capa.c_str(), nullptr, 16));
		// element bodies longer than a netlink attribute holds are not a network
		if (!hex_bytes(ies, &b.ies) || b.ies.size() > 4096)
			continue;
		out.push_back(b);
	}
	return out;
}

void radio_put_bss(nl_msg *m, const radio_bss &b)
{
	nlattr *bss = nla_nest_start(m, NL80211_ATTR_BSS);
	nla_put(m, NL80211_BSS_BSSID, 6, b.bssid);
	nla_put_u32(m, NL80211_BSS_FREQUENCY, b.freq);
	nla_put_u16(m, NL80211_BSS_CAPABILITY, b.capability);
	nla_put_u32(m, NL80211_BSS_SIGNAL_MBM, uint32_t(b.signal_mbm));
	if (!b.ies.empty())
		nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(b.ies.size()), b.ies.data());
	nla_nest_end(m, bss);
}
