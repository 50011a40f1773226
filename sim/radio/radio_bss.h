// Networks a simulated interface finds when it scans, as a test sets them
// in the state file "bss": one line per network, "<ifname> <bssid> <freq
// MHz> <signal mBm> <capability, hex> <information elements, hex or ->".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct nl_msg;

struct radio_bss {
	uint8_t bssid[6];
	uint32_t freq;
	int32_t signal_mbm;
	uint16_t capability;
	std::vector<uint8_t> ies;
};

std::vector<radio_bss> radio_bss_of(const std::string &ifname);
// The BSS attribute of a NEW_SCAN_RESULTS message.
void radio_put_bss(nl_msg *m, const radio_bss &b);
