// DHCPv6 on the wire: message types, option codes and the fixed layouts.
#pragma once
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

enum dhcpv6_msg {
	DHCPV6_MSG_UNKNOWN = 0, // the poll row: no message, wait for a Reconfigure
	DHCPV6_MSG_SOLICIT = 1,
	DHCPV6_MSG_ADVERT = 2,
	DHCPV6_MSG_REQUEST = 3,
	DHCPV6_MSG_RENEW = 5,
	DHCPV6_MSG_REBIND = 6,
	DHCPV6_MSG_REPLY = 7,
	DHCPV6_MSG_RELEASE = 8,
	DHCPV6_MSG_DECLINE = 9,
	DHCPV6_MSG_RECONF = 10,
	DHCPV6_MSG_INFO_REQ = 11,
	DHCPV6_MSG_MAX
};

enum dhcpv6_opt {
	DHCPV6_OPT_CLIENTID = 1,
	DHCPV6_OPT_SERVERID = 2,
	DHCPV6_OPT_IA_NA = 3,
	DHCPV6_OPT_IA_ADDR = 5,
	DHCPV6_OPT_ORO = 6,
	DHCPV6_OPT_PREF = 7,
	DHCPV6_OPT_ELAPSED = 8,
	DHCPV6_OPT_AUTH = 11,
	DHCPV6_OPT_UNICAST = 12,
	DHCPV6_OPT_STATUS = 13,
	DHCPV6_OPT_USER_CLASS = 15,
	DHCPV6_OPT_VENDOR_CLASS = 16,
	DHCPV6_OPT_RECONF_MESSAGE = 19,
	DHCPV6_OPT_RECONF_ACCEPT = 20,
	DHCPV6_OPT_SIP_SERVER_D = 21,
	DHCPV6_OPT_SIP_SERVER_A = 22,
	DHCPV6_OPT_DNS_SERVERS = 23,
	DHCPV6_OPT_DNS_DOMAIN = 24,
	DHCPV6_OPT_IA_PD = 25,
	DHCPV6_OPT_IA_PREFIX = 26,
	DHCPV6_OPT_SNTP_SERVERS = 31,
	DHCPV6_OPT_INFO_REFRESH = 32,
	DHCPV6_OPT_FQDN = 39,
	DHCPV6_OPT_NTP_SERVER = 56,
	DHCPV6_OPT_AFTR_NAME = 64,
	DHCPV6_OPT_PD_EXCLUDE = 67,
	DHCPV6_OPT_SOL_MAX_RT = 82,
	DHCPV6_OPT_INF_MAX_RT = 83,
	DHCPV6_OPT_S46_RULE = 89,
	DHCPV6_OPT_S46_BR = 90,
	DHCPV6_OPT_S46_DMR = 91,
	DHCPV6_OPT_S46_V4V6BIND = 92,
	DHCPV6_OPT_S46_PORTPARAMS = 93,
	DHCPV6_OPT_S46_CONT_MAPE = 94,
	DHCPV6_OPT_S46_CONT_MAPT = 95,
	DHCPV6_OPT_S46_CONT_LW = 96,
};

enum dhcpv6_status {
	DHCPV6_SUCCESS = 0,
	DHCPV6_UNSPEC_FAIL = 1,
	DHCPV6_NOADDRSAVAIL = 2,
	DHCPV6_NOBINDING = 3,
	DHCPV6_NOTONLINK = 4,
	DHCPV6_USEMULTICAST = 5,
	DHCPV6_NOPREFIXAVAIL = 6,
};

enum {
	DHCPV6_NTP_SUBOPT_SRV_ADDR = 1,
	DHCPV6_NTP_SUBOPT_MC_ADDR = 2,
	DHCPV6_NTP_SUBOPT_SRV_FQDN = 3
};

constexpr uint16_t DHCPV6_CLIENT_PORT = 546;
constexpr uint16_t DHCPV6_SERVER_PORT = 547;
constexpr size_t DHCPV6_DUID_MAX = 130;
constexpr uint32_t DHCPV6_MAX_RT_MIN = 60;
constexpr uint32_t DHCPV6_MAX_RT_MAX = 86400;

// Authentication option of a reconfigure key (RFC 8415 20.4): protocol 3,
// algorithm 1 (HMAC-MD5), RDM 0, the replay counter, the key type (1 key in
// a Reply, 2 HMAC in a Reconfigure) and the 16 bytes.
struct dhcpv6_auth_reconfigure {
	uint8_t protocol;
	uint8_t algorithm;
	uint8_t rdm;
	uint8_t replay[8];
	uint8_t reconf_type;
	uint8_t key[16];
};
static_assert(sizeof(dhcpv6_auth_reconfigure) == 28, "auth layout");

// Iterates the options of [p, end): returns false at the end or when an
// option runs past it.
struct dhcpv6_option {
	uint16_t code;
	uint16_t len;
	const uint8_t *data;
};
bool dhcpv6_next_option(const uint8_t *&p, const uint8_t *end, dhcpv6_option *o);

inline uint16_t get16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t get32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
	       static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put16(uint8_t *p, uint16_t v)
{
	p[0] = static_cast<uint8_t>(v >> 8);
	p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t *p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v >> 24);
	p[1] = static_cast<uint8_t>(v >> 16);
	p[2] = static_cast<uint8_t>(v >> 8);
	p[3] = static_cast<uint8_t>(v);
}

// Domain names. Expanding writes dotted text in which every byte other than
// letters, digits, '-' and '_' of a label is written as \DDD, so that a
// name from the network never carries a blank, a separator or a shell
// character into the script's lists. Returns the length of the compressed
// name consumed, or -1 when it is malformed or the text needs more than
// `size` - 1 characters.
int dn_expand_safe(const uint8_t *msg, const uint8_t *end, const uint8_t *name, char *out,
                   size_t size);
// Compresses dotted text into wire format (no pointers); -1 on failure.
int dn_compress_plain(const char *text, uint8_t *out, size_t size);

// One datagram from fd without waiting: its sender in from and the first
// ancillary item of the given level and type copied into data (len bytes
// at most). Returns the datagram's length, or -1 when none is waiting.
ssize_t wire_recv(int fd, void *buf, size_t size, sockaddr_in6 *from, int level, int type,
                  void *data, size_t len, bool *found);
