/*
 * Neighbour discovery proxy: the packet filter, the solicitation handler
 * and the kernel event handler, which its tests drive directly.
 */
#ifndef TELSID_NDP_H
#define TELSID_NDP_H
#include "telsid.h"

#include <linux/filter.h>

/* Neighbour states worth mirroring: reachable, stale, delay, probe, no-ARP
 * and permanent; incomplete and failed are not. */
#define NDP_NEIGH_STATES 0xDE
/* The temporary route that makes the kernel resolve a target, and the
 * learnt host routes towards neighbours. */
#define NDP_PING_METRIC 128
#define NDP_LEARNT_METRIC 1024

/* Passes IPv6 packets whose next header is ICMPv6 with type 135. */
enum { NDP_NS_FILTER_LEN = 6 };
extern const struct sock_filter ndp_ns_filter[NDP_NS_FILTER_LEN];

/* A solicitation from the packet socket: addr is the sender's link-layer
 * address (sockaddr_ll), data the IPv6 packet. */
void ndp_handle_ns(void *addr, void *data, size_t len, struct interface *iface, void *dest);
void ndp_netevent(unsigned long event, struct netevent_handler_info *info);

#endif
