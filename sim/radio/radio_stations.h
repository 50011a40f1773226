// Stations associated with a simulated interface, as a test sets them in
// the state file "stations": one line per station, "<ifname> <mac>
// <signal dBm> <tx bitrate, 100 kb/s> <inactive ms>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct nl_msg;

struct radio_station {
	uint8_t mac[6];
	int signal;
	uint32_t tx_rate;
	uint32_t inactive;
};

std::vector<radio_station> radio_stations_of(const std::string &ifname);
// The station's attributes of a NEW_STATION message (MAC, STA_INFO).
void radio_put_station(nl_msg *m, const radio_station &s);
