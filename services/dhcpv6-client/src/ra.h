// Router solicitations and advertisements on a raw ICMPv6 socket, and the
// carrier watch through route netlink.
#pragma once
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

enum { RA_RDNSS_DEFAULT_LIFETIME = 1 };

int ra_init(const char *ifname, const in6_addr *ifid, unsigned options, unsigned holdoff);
// Processes waiting advertisements; true when anything changed.
bool ra_process();
// Processes waiting link notifications; true when the carrier changed.
bool ra_link_check();
// Sends the next solicitation when one is due (the alarm only flags it).
void ra_send_rs();
void ra_restart_rs();

int ra_get_hoplimit();
int ra_get_mtu();
int ra_get_reachable();
int ra_get_retransmit();

// Evaluates one advertisement from `src` (exposed for the fuzz target and
// the tests); true when anything changed.
bool ra_parse(const uint8_t *data, size_t len, const in6_addr *src, int hoplimit);
void ra_set_test(const in6_addr *ifid, bool ptp, unsigned options, unsigned holdoff);

// The sockets to wait on beside the DHCPv6 one (-1 when closed).
int ra_icmp_fd();
int ra_link_fd();

// The signal handling step: acts on pending signals and reports RA changes;
// true when SIGUSR1, SIGUSR2 or a stop is pending.
bool ra_handle_signals();
