/*
 * The DHCPv6 service of telsid: wire numbers, the server and relay paths,
 * and the entry points of the bindings they call.
 */
#ifndef TELSID_DHCPV6_H
#define TELSID_DHCPV6_H
#include "telsid.h"

enum dhcpv6_msg {
	DHCPV6_MSG_SOLICIT = 1,
	DHCPV6_MSG_ADVERTISE = 2,
	DHCPV6_MSG_REQUEST = 3,
	DHCPV6_MSG_CONFIRM = 4,
	DHCPV6_MSG_RENEW = 5,
	DHCPV6_MSG_REBIND = 6,
	DHCPV6_MSG_REPLY = 7,
	DHCPV6_MSG_RELEASE = 8,
	DHCPV6_MSG_DECLINE = 9,
	DHCPV6_MSG_RECONFIGURE = 10,
	DHCPV6_MSG_INFORMATION_REQUEST = 11,
	DHCPV6_MSG_RELAY_FORW = 12,
	DHCPV6_MSG_RELAY_REPL = 13,
};

enum dhcpv6_opt {
	DHCPV6_OPT_CLIENTID = 1,
	DHCPV6_OPT_SERVERID = 2,
	DHCPV6_OPT_IA_NA = 3,
	DHCPV6_OPT_IA_ADDR = 5,
	DHCPV6_OPT_ORO = 6,
	DHCPV6_OPT_RELAY_MSG = 9,
	DHCPV6_OPT_AUTH = 11,
	DHCPV6_OPT_STATUS = 13,
	DHCPV6_OPT_RAPID_COMMIT = 14,
	DHCPV6_OPT_USER_CLASS = 15,
	DHCPV6_OPT_INTERFACE_ID = 18,
	DHCPV6_OPT_RECONF_MSG = 19,
	DHCPV6_OPT_RECONF_ACCEPT = 20,
	DHCPV6_OPT_DNS_SERVERS = 23,
	DHCPV6_OPT_DNS_DOMAIN = 24,
	DHCPV6_OPT_IA_PD = 25,
	DHCPV6_OPT_IA_PREFIX = 26,
	DHCPV6_OPT_INFO_REFRESH = 32,
	DHCPV6_OPT_FQDN = 39,
	DHCPV6_OPT_SOL_MAX_RT = 82,
	DHCPV6_OPT_INF_MAX_RT = 83,
};

enum dhcpv6_status {
	DHCPV6_STATUS_OK = 0,
	DHCPV6_STATUS_NOADDRSAVAIL = 2,
	DHCPV6_STATUS_NOBINDING = 3,
	DHCPV6_STATUS_NOTONLINK = 4,
	DHCPV6_STATUS_USEMULTICAST = 5,
	DHCPV6_STATUS_NOPREFIXAVAIL = 6,
};

#define DHCPV6_CLIENT_PORT 546
#define DHCPV6_SERVER_PORT 547
#define DHCPV6_HOP_COUNT_LIMIT 32
#define DHCPV6_CLIENTID_MAX 130
#define DHCPV6_IA_BUF 512

/* One option of a message: the walk stops at code 0 or at an option that
 * runs past the end. */
struct dhcpv6_opt_iter {
	const uint8_t *pos;
	const uint8_t *end;
};
static inline void dhcpv6_opt_begin(struct dhcpv6_opt_iter *it, const void *start, const void *end)
{
	it->pos = static_cast<const uint8_t *>(start);
	it->end = static_cast<const uint8_t *>(end);
}
/* The next option: true with its code, length and data. */
bool dhcpv6_opt_next(struct dhcpv6_opt_iter *it, uint16_t *code, uint16_t *len,
                     const uint8_t **data);

static inline uint16_t dhcpv6_get16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
static inline uint32_t dhcpv6_get32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
	       static_cast<uint32_t>(p[2]) << 8 | p[3];
}
static inline void dhcpv6_put16(uint8_t *p, uint16_t v)
{
	p[0] = static_cast<uint8_t>(v >> 8);
	p[1] = static_cast<uint8_t>(v);
}
static inline void dhcpv6_put32(uint8_t *p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v >> 24);
	p[1] = static_cast<uint8_t>(v >> 16);
	p[2] = static_cast<uint8_t>(v >> 8);
	p[3] = static_cast<uint8_t>(v);
}

/* The server identifier option of an interface (DUID-LL of its MAC). */
void dhcpv6_server_id(const struct interface *iface, uint8_t out[14]);

/* Where replies go: telsid_send, or a test's capture. */
typedef ssize_t (*dhcpv6_send_fn)(int fd, struct sockaddr_in6 *dest, struct iovec *iov,
                                  size_t iovlen, const struct interface *iface);
extern dhcpv6_send_fn dhcpv6_send;
/* Where routes of delegated prefixes go: netlink_setup_route, or a test's. */
typedef int (*dhcpv6_route_fn)(const struct in6_addr *addr, int prefixlen, int ifindex,
                               const struct in6_addr *gw, uint32_t metric, bool add);
extern dhcpv6_route_fn dhcpv6_setup_route;

/* A datagram of a DHCPv6 socket: dispatched by the interface's mode. */
void dhcpv6_handle_dgram(void *addr, void *data, size_t len, struct interface *iface, void *dest);

/* The bindings (binding.cpp). */
int dhcpv6_ia_init(void);
int dhcpv6_ia_setup_interface(struct interface *iface, bool enable);
ssize_t dhcpv6_ia_handle_IAs(uint8_t *buf, size_t buflen, struct interface *iface,
                             const struct sockaddr_in6 *addr, const void *data, const uint8_t *end);
void dhcpv6_ia_write_statefile(void);

#endif
