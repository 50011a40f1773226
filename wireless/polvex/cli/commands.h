// The layouts of the polvex command, each for one interface and backend.
#pragma once

#include "polvex.h"

void print_info(const polvex_ops *iw, const char *ifname);
void print_scan(const polvex_ops *iw, const char *ifname);
void print_txpwrlist(const polvex_ops *iw, const char *ifname);
void print_freqlist(const polvex_ops *iw, const char *ifname);
void print_assoclist(const polvex_ops *iw, const char *ifname);
void print_countrylist(const polvex_ops *iw, const char *ifname);
void print_htmodelist(const polvex_ops *iw, const char *ifname);

// The command line as a whole; the exit status.
int polvex_main(int argc, char **argv);
