/*
 * DHCPv6 bindings: one assignment record per client IA (IA_NA or IA_PD),
 * kept in its interface's list in ascending order of `assigned`, with the
 * border record last.
 */
#ifndef TELSID_BINDING_H
#define TELSID_BINDING_H
#include "dhcpv6.h"

#include <libsarn/md5.h>
#include <string>
#include <vector>

enum {
	OAF_TENTATIVE = 1 << 0,
	OAF_BOUND = 1 << 1,
	OAF_STATIC = 1 << 2,
	OAF_BROKEN_HOSTNAME = 1 << 3,
	OAF_DHCPV6_NA = 1 << 4,
	OAF_DHCPV6_PD = 1 << 5,
	OAF_MANAGED = 1 << 6,   /* served by the external prefix manager */
	OAF_NA_MAPPED = 1 << 7, /* its host id is marked in the border's map */
};

struct dhcp_assignment {
	/* What the per-message walks over the list read comes first, so that
	 * each record costs them one cache line. */
	struct list_head head; /* in the interface's list */
	uint32_t assigned;
	unsigned flags;
	uint32_t cache_gen; /* 0: stale */
	uint32_t cache_until;
	ssize_t managed_size;
	/* The record's hosts and lease lines as last written (its cache),
	 * and a hash of the digest input of its hosts lines, 0 when empty. */
	char *lease_buf;
	uint32_t lease_len;
	uint32_t clid_hash; /* of the client id: most records differ in it */
	uint64_t digest_hash;
	struct dhcp_assignment *clid_next; /* in the client id index */
	struct list_head lease_list;       /* in the host record's list */
	struct lease *lease;
	struct interface *iface;
	struct sockaddr_in6 peer;
	uint32_t valid_until; /* monotonic seconds; 0 = infinite */
	uint32_t preferred_until;
	struct sloop_timeout reconf_timer;
	int32_t reconf_cnt;
	bool accept_reconf;
	uint8_t key[16];
	uint8_t iaid[4];
	uint8_t length;
	struct telsid_ipaddr *managed;
	struct sloop_fd managed_sock; /* fd -1 when closed */
	std::string *managed_buf;     /* partial line of the manager */
	/* Border only: the host ids below 4096 that address records hold, so
	 * that choosing one does not walk the list per candidate. */
	uint64_t *na_map;
	/* Border only: the interface's records in list order, so that walks
	 * over them read an array instead of chasing the list. */
	std::vector<struct dhcp_assignment *> *order;
	uint32_t leasetime;
	char *hostname;
	uint16_t clid_len;
	uint8_t clid_data[];
};

/* The addresses a record covers: address, length, preferred and valid
 * lifetime in seconds from now. */
typedef void (*dhcpv6_binding_cb)(const struct in6_addr *addr, int prefix, uint32_t pref,
                                  uint32_t valid, void *arg);
void dhcpv6_ia_enum_addrs(struct interface *iface, struct dhcp_assignment *a, time_t now,
                          dhcpv6_binding_cb func, void *arg);

void dhcpv6_ia_free_assignment(struct dhcp_assignment *a);
/* The interface's records in list order; nullptr when only the list has
 * them. */
const std::vector<struct dhcp_assignment *> *dhcpv6_ia_order(struct interface *iface);
struct dhcp_assignment *dhcpv6_ia_border(struct interface *iface);
void dhcpv6_ia_apply_routes(struct dhcp_assignment *a, const struct telsid_ipaddr *addrs,
                            size_t addrs_len, bool add);
/* The address of an entry with the record's value in it (masked first). */
void dhcpv6_ia_form_addr(const struct dhcp_assignment *a, const struct telsid_ipaddr *entry,
                         struct in6_addr *out);
/* The 1000 ms expiry run. */
void dhcpv6_ia_expire(void);
/* Host record hooks of the configuration's `leases`. */
void dhcpv6_ia_lease_changed(struct lease *l, const char *old_hostname, uint32_t old_hostid,
                             uint32_t old_leasetime);
void dhcpv6_ia_lease_removed(struct lease *l);
/* Address-list change of a server interface. */
void dhcpv6_ia_addrlist_changed(struct interface *iface, const struct telsid_ipaddr *old,
                                size_t old_len);

/* Reconfigure (reconf.cpp). */
void dhcpv6_reconf_start(struct dhcp_assignment *a);
void dhcpv6_reconf_stop(struct dhcp_assignment *a);
/* Builds a Reconfigure message into buf (at least 70 + client id bytes);
 * returns its length. */
size_t dhcpv6_reconf_build(struct dhcp_assignment *a, uint8_t *buf, size_t cap);
void dhcpv6_hmac_md5(const uint8_t *key, size_t keylen, const uint8_t *msg, size_t len,
                     uint8_t out[16]);
/* The replay detection value: wall clock seconds and the counter, which
 * goes up by one each call. */
void dhcpv6_replay_value(uint8_t out[8]);
/* An Authentication option of the reconfigure key protocol (32 bytes at o)
 * with a fresh replay value: kind 1 carries the key in value, kind 2 an
 * HMAC-MD5 digest (value null: zeros, filled in once the message is whole). */
void dhcpv6_put_reconf_auth(uint8_t *o, uint8_t kind, const uint8_t *value);

/* The external prefix manager (pd_manager.cpp). */
/* 1 placed, 0 not placed, -1 waiting for the manager. */
int dhcpv6_pd_manager_place(struct dhcp_assignment *a, time_t now);
void dhcpv6_pd_manager_close(struct dhcp_assignment *a);

/* Lease file (lease.cpp): line of one record, as written. */
void dhcpv6_lease_format(std::string *hosts, std::string *line, struct interface *iface,
                         struct dhcp_assignment *a, time_t now, time_t wall,
                         struct md5_ctx *digest);
/* Generation of what every lease line depends on beside its record
 * (addresses, names and domains of interfaces); never 0. */
extern uint32_t dhcpv6_lease_gen;
static inline void dhcpv6_lease_touch(struct dhcp_assignment *a)
{
	a->cache_gen = 0;
}
static inline void dhcpv6_lease_touch_all(void)
{
	if (!++dhcpv6_lease_gen)
		dhcpv6_lease_gen = 1;
}
/* The trigger's child pid, 0 when none is running (tests). */
extern pid_t dhcpv6_trigger_pid;

/* Host name from a Client FQDN option's domain name: the first label, only
 * when it holds printable characters without blanks; false otherwise. */
bool dhcpv6_fqdn_hostname(const uint8_t *data, size_t len, char *out, size_t outlen);

#endif
