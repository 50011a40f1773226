/*
 * telsid, the IPv6 address server: shared records and the functions its
 * services call on each other. Everything runs on the one sloop thread.
 */
#ifndef TELSID_H
#define TELSID_H
#include <libsarn/avl.h>
#include <libsarn/blobval.h>
#include <libsarn/list.h>
#include <libsarn/sloop.h>
#include <libsarn/verlist.h>
#include <netinet/in.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>
#include <syslog.h>

#define TELSID_INFINITE 0xFFFFFFFFu

enum telsid_mode {
	MODE_DISABLED = 0,
	MODE_SERVER = 1,
	MODE_RELAY = 2,
	MODE_HYBRID = 3,
};

struct config_global {
	bool legacy;
	bool main_dhcp;
	char *dhcp_cb;        /* lease trigger */
	char *dhcp_statefile; /* lease file */
	int log_level;
};
extern struct config_global config;

union if_addr {
	struct in_addr in;
	struct in6_addr in6;
};

struct telsid_ipaddr {
	union if_addr addr;
	uint8_t prefix;
	uint32_t preferred;
	uint32_t valid;
	uint8_t dprefix; /* length of a covering reject route */
};

struct interface;
struct telsid_event {
	struct sloop_fd sloop_rec;
	void (*handle_dgram)(void *addr, void *data, size_t len, struct interface *iface,
	                     void *dest_addr);
	void (*handle_error)(struct telsid_event *e, int error);
	void (*recv_msgs)(struct telsid_event *e);
};

struct interface {
	struct avl_node avl;
	int ifindex;
	char *ifname;     /* device */
	const char *name; /* logical */

	struct telsid_ipaddr *addr6;
	size_t addr6_len;
	struct telsid_ipaddr *addr4;
	size_t addr4_len;

	struct telsid_event router_event;
	struct sloop_timeout timer_rs;
	uint32_t ra_sent;
	int ra_conf_fd[2]; /* the device's hop_limit and mtu settings, kept open */

	struct telsid_event dhcpv6_event;
	struct list_head ia_assignments;
	struct telsid_event ndp_event;
	int ndp_ping_fd;
	struct list_head dhcpv4_assignments;

	/* modes */
	enum telsid_mode ra;
	enum telsid_mode dhcpv6;
	enum telsid_mode ndp;
	enum telsid_mode dhcpv4;

	/* flags */
	bool inuse;
	bool external;
	bool master;
	bool ignore;
	bool always_rewrite_dns;
	bool dns_service;
	int learn_routes;
	bool no_dynamic_dhcp;

	/* RA */
	uint8_t ra_flags;
	bool ra_slaac;
	bool ra_not_onlink;
	bool ra_advrouter;
	bool ra_useleasetime;
	bool ra_dns;
	int default_router;
	int route_preference;
	int ra_maxinterval;
	int ra_mininterval;
	int ra_lifetime;
	uint32_t ra_reachabletime;
	uint32_t ra_retranstime;
	uint32_t ra_hoplimit;
	int ra_mtu;

	uint32_t preferred_lifetime;
	uint32_t dhcpv4_leasetime; /* lease time (valid lifetime) */

	uint8_t pio_filter_length;
	struct in6_addr pio_filter_addr;

	struct in6_addr *dns;
	size_t dns_cnt;
	struct in_addr *dhcpv4_dns;
	size_t dhcpv4_dns_cnt;
	uint8_t *search;
	size_t search_len;

	uint8_t *dhcpv6_raw;
	size_t dhcpv6_raw_len;
	bool dhcpv6_assignall;
	bool dhcpv6_pd;
	bool dhcpv6_na;
	char *filter_class;
	char dhcpv6_pd_manager[128];
	struct in6_addr dhcpv6_pd_cer;

	struct in_addr dhcpv4_start;
	struct in_addr dhcpv4_end;
	struct in_addr *dhcpv4_router;
	size_t dhcpv4_router_cnt;
	bool dhcpv4_forcereconf;

	char *upstream;
	size_t upstream_len;
};
extern struct avl_tree interfaces;

struct lease {
	struct verlist_node node;
	struct list_head assignments;
	uint32_t ipaddr;
	uint32_t hostid;
	uint8_t mac[6];
	uint16_t duid_len;
	uint8_t *duid;
	uint32_t leasetime;
	char *hostname;
};
extern struct verlist_tree leases;

/* Kernel events (numbers fixed). */
enum netevents {
	NETEV_IFINDEX_CHANGE = 0,
	NETEV_ADDR_ADD = 1,
	NETEV_ADDR_DEL = 2,
	NETEV_ADDRLIST_CHANGE = 3,
	NETEV_ADDR6_ADD = 4,
	NETEV_ADDR6_DEL = 5,
	NETEV_ADDR6LIST_CHANGE = 6,
	NETEV_ROUTE6_ADD = 7,
	NETEV_ROUTE6_DEL = 8,
	NETEV_NEIGH6_ADD = 9,
	NETEV_NEIGH6_DEL = 10,
};

struct netevent_handler_info {
	struct interface *iface;
	union {
		struct {
			union if_addr dst;
			uint8_t dst_len;
			union if_addr gateway;
		} rt;
		struct {
			union if_addr dst;
			uint16_t state;
			uint8_t flags;
		} neigh;
		struct {
			struct telsid_ipaddr *addrs;
			size_t len;
		} addrs_old;
		union if_addr addr;
	};
};

struct netevent_handler {
	struct list_head head;
	void (*cb)(unsigned long event, struct netevent_handler_info *info);
};

/* process */
extern int telsid_ioctl_sock;
extern int telsid_urandom_fd;
int telsid_run(void);
void telsid_reload(void);
void telsid_set_loglevel(int level);
/* Whether a message of this priority is logged: texts are formatted only then. */
static inline bool telsid_logs(int prio)
{
	return prio <= config.log_level;
}

/* configuration */
int config_parse_interface(void *data, size_t len, const char *name, bool overwrite);
int set_lease_from_blobval(struct blob_attr *a);
struct lease *config_find_lease_by_duid(const uint8_t *duid, uint16_t len);
struct lease *config_find_lease_by_mac(const uint8_t *mac);
struct lease *config_find_lease_by_hostid(uint32_t hostid);
void config_init(void);
void config_reset_interface(struct interface *iface);
void config_close_interface(struct interface *iface);
void config_resolve_roles(void);
void config_parse_global(struct blob_attr *tb_loglevel, struct blob_attr *legacy,
                         struct blob_attr *maindhcp, struct blob_attr *leasefile,
                         struct blob_attr *leasetrigger);
double parse_leasetime_value(const char *s);
uint32_t telsid_duration_to_u32(double v);
bool telsid_valid_hostname(const char *name);
ssize_t telsid_unhexlify(uint8_t *dst, size_t len, const char *src);
int telsid_dn_comp(const char *name, uint8_t *buf, size_t len);
bool telsid_prefix_filtered(const struct interface *iface, const struct telsid_ipaddr *a);
extern const struct blobval_policy interface_attrs[];
extern const struct blobval_policy lease_attrs[];
enum { LEASE_ATTR_MAX = 6 };

/* bus */
int vesk_init(void);
const char *vesk_get_ifname(const char *name);
bool vesk_has_prefix(const char *name, const char *ifname);
void vesk_apply_network(void);
void vesk_register_dhcp_object(void);

/* kernel and packets */
int netlink_init(void);
int netlink_add_netevent_handler(struct netevent_handler *hdlr);
ssize_t netlink_get_interface_addrs(int ifindex, bool v6, struct telsid_ipaddr **addrs);
int netlink_dump_addr_table(bool v6);
int netlink_dump_neigh_table(bool proxy);
int netlink_get_interface_proxy_neigh(int ifindex, const struct in6_addr *addr);
int netlink_setup_route(const struct in6_addr *addr, int prefixlen, int ifindex,
                        const struct in6_addr *gw, uint32_t metric, bool add);
int netlink_setup_proxy_neigh(const struct in6_addr *addr, int ifindex, bool add);
void netlink_handle_msg(const void *data, size_t len); /* one buffer of netlink messages */
bool netlink_addrs_changed(const struct telsid_ipaddr *o, size_t on, const struct telsid_ipaddr *n,
                           size_t nn);
void netlink_call_handlers(unsigned long event, struct netevent_handler_info *info);
/* A number that changes with every IPv6 route change the kernel reports;
 * false when kernel events are not followed (then it tells nothing). */
bool netlink_route_generation(uint32_t *generation);

int telsid_register(struct telsid_event *event);
int telsid_deregister(struct telsid_event *event);
ssize_t telsid_send(int socket, struct sockaddr_in6 *dest, struct iovec *iov, size_t iov_len,
                    const struct interface *iface);
int telsid_get_interface_config(const char *ifname, const char *what);
int telsid_get_mac(const struct interface *iface, uint8_t mac[6]);
int telsid_get_interface_dns_addr(const struct interface *iface, struct in6_addr *addr);
struct interface *telsid_get_interface_by_index(int ifindex);
time_t telsid_time(void);
void telsid_urandom(void *data, size_t len);
int telsid_bmemcmp(const void *av, const void *bv, size_t bits);
void telsid_bmemcpy(void *av, const void *bv, size_t bits);

/* services */
int router_init(void);
int router_setup_interface(struct interface *iface, bool enable);
/* The pieces built by themselves: the RA computations the tests check. */
struct ra_intervals {
	uint32_t maxival;
	uint32_t minival;
};
struct ra_intervals router_intervals(const struct interface *iface, uint32_t minvalid);
uint32_t router_next_delay(const struct ra_intervals *iv, uint32_t rnd, uint32_t sent);
uint32_t router_lifetime(const struct interface *iface, uint32_t maxival);
bool router_rs_valid(const uint8_t *data, size_t len, const struct in6_addr *src);
void router_handle_dgram(void *addr, void *data, size_t len, struct interface *iface, void *dest);
int dhcpv6_init(void);
int dhcpv6_setup_interface(struct interface *iface, bool enable);
int ndp_init(void);
int ndp_setup_interface(struct interface *iface, bool enable);

#endif
