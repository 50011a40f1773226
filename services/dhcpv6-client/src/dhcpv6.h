// The DHCPv6 exchanges: socket and identity, transactions with their
// retransmission, message building, validation, server candidates and the
// handling of Advertise, Reply and Reconfigure.
#pragma once
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

enum {
	DHCPV6_STRICT_OPTIONS = 1,
	DHCPV6_CLIENT_FQDN = 2,
	DHCPV6_ACCEPT_RECONFIGURE = 4,
	DHCPV6_IGNORE_OPT_UNICAST = 8,
};

enum dhcpv6_mode { DHCPV6_UNKNOWN = -1, DHCPV6_STATELESS = 0, DHCPV6_STATEFUL = 1 };
enum ia_mode { IA_MODE_NONE = 0, IA_MODE_TRY = 1, IA_MODE_FORCE = 2 };

int dhcpv6_init(const char *ifname, unsigned client_options, int sol_timeout);
int dhcpv6_set_ia_mode(int na, int pd);
int dhcpv6_request(int type);
int dhcpv6_poll_reconfigure();
int dhcpv6_promote_server_cand();
void dhcpv6_clear_all_server_cand();

extern int64_t dhcpv6_t1, dhcpv6_t2, dhcpv6_t3;
constexpr int64_t DHCPV6_INFINITE = UINT32_MAX;

// Validation and handling of a received message as the transaction of
// `type` with transaction id `xid` sees it (exposed for the fuzz target and
// the tests). Returns the reply handler's result, or -2 when invalid.
int dhcpv6_receive(int type, const uint8_t xid[3], const uint8_t *data, size_t len,
                   const in6_addr *src, const in6_addr *dst, int rc);
// Builds the message of `type` into buf; returns its length.
size_t dhcpv6_build(int type, const uint8_t xid[3], uint16_t elapsed_cs, uint8_t *buf, size_t size);
void dhcpv6_test_reset(int na, int pd, bool accept_reconfigure);
// Encodes an excluded prefix as a PD Exclude payload (RFC 6603).
size_t dhcpv6_pd_exclude_encode(const in6_addr &excluded, unsigned plen, unsigned exlen,
                                uint8_t *out);
