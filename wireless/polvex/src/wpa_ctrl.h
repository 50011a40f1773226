// The client of the supplicant's control socket: STATUS and scans.
#pragma once

#include "crypto_text.h"

// The STATUS values of the keys for an interface in Ad-Hoc, Client or
// Mesh Point mode; the number of hits (0 without a supplicant).
int wpa_ctrl_status(const char *ifname, polvex_status_key *keys, int n);
// A scan through the supplicant: 0 and the results, or negative.
int wpa_ctrl_scan(const char *ifname, char *buf, int *len);
