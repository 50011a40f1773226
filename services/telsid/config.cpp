// The configuration model: the dhcp package's telsid, dhcp and host
// sections, interface records and the roles of their services.
#include "telsid.h"

#include "binding.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <libdalk/blob.h>
#include <libdalk/dalk.h>
#include <libsarn/avl_cmp.h>
#include <libsarn/hex.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ether.h>
#include <resolv.h>
#include <sys/stat.h>

struct config_global config = {false, false, nullptr, nullptr, LOG_WARNING};
struct avl_tree interfaces;
struct verlist_tree leases;

enum {
	IFACE_ATTR_INTERFACE,
	IFACE_ATTR_IFNAME,
	IFACE_ATTR_NETWORKID,
	IFACE_ATTR_DYNAMICDHCP,
	IFACE_ATTR_LEASETIME,
	IFACE_ATTR_LIMIT,
	IFACE_ATTR_START,
	IFACE_ATTR_MASTER,
	IFACE_ATTR_UPSTREAM,
	IFACE_ATTR_RA,
	IFACE_ATTR_DHCPV4,
	IFACE_ATTR_DHCPV6,
	IFACE_ATTR_NDP,
	IFACE_ATTR_ROUTER,
	IFACE_ATTR_DNS,
	IFACE_ATTR_DNS_SERVICE,
	IFACE_ATTR_DOMAIN,
	IFACE_ATTR_FILTER_CLASS,
	IFACE_ATTR_DHCPV4_FORCERECONF,
	IFACE_ATTR_DHCPV6_RAW,
	IFACE_ATTR_DHCPV6_ASSIGNALL,
	IFACE_ATTR_DHCPV6_PD,
	IFACE_ATTR_DHCPV6_NA,
	IFACE_ATTR_RA_DEFAULT,
	IFACE_ATTR_RA_MANAGEMENT,
	IFACE_ATTR_RA_FLAGS,
	IFACE_ATTR_RA_SLAAC,
	IFACE_ATTR_RA_OFFLINK,
	IFACE_ATTR_RA_PREFERENCE,
	IFACE_ATTR_RA_ADVROUTER,
	IFACE_ATTR_RA_MININTERVAL,
	IFACE_ATTR_RA_MAXINTERVAL,
	IFACE_ATTR_RA_LIFETIME,
	IFACE_ATTR_RA_USELEASETIME,
	IFACE_ATTR_RA_REACHABLETIME,
	IFACE_ATTR_RA_RETRANSTIME,
	IFACE_ATTR_RA_HOPLIMIT,
	IFACE_ATTR_RA_MTU,
	IFACE_ATTR_RA_DNS,
	IFACE_ATTR_PD_MANAGER,
	IFACE_ATTR_PD_CER,
	IFACE_ATTR_NDPROXY_ROUTING,
	IFACE_ATTR_NDPROXY_SLAVE,
	IFACE_ATTR_PREFIX_FILTER,
	IFACE_ATTR_PREFERRED_LIFETIME,
	IFACE_ATTR_MAX
};
static_assert(IFACE_ATTR_MAX == 45);

#define S BLOBVAL_TYPE_STRING
#define A BLOBVAL_TYPE_ARRAY
#define B BLOBVAL_TYPE_BOOL
#define I BLOBVAL_TYPE_INT32
// The typed list: what the store converts a section to. Booleans and
// integers reach the parser as any type (store text, bus numbers) and are
// read with the coercing readers, so the parse policy leaves them open.
static const struct blobval_policy interface_attr_list[IFACE_ATTR_MAX] = {
        {"interface", S},
        {"ifname", S},
        {"networkid", S},
        {"dynamicdhcp", S},
        {"leasetime", S},
        {"limit", S},
        {"start", S},
        {"master", S},
        {"upstream", A},
        {"ra", S},
        {"dhcpv4", S},
        {"dhcpv6", S},
        {"ndp", S},
        {"router", A},
        {"dns", A},
        {"dns_service", S},
        {"domain", A},
        {"filter_class", S},
        {"dhcpv4_forcereconf", S},
        {"dhcpv6_raw", S},
        {"dhcpv6_assignall", S},
        {"dhcpv6_pd", S},
        {"dhcpv6_na", S},
        {"ra_default", S},
        {"ra_management", S},
        {"ra_flags", A},
        {"ra_slaac", S},
        {"ra_offlink", S},
        {"ra_preference", S},
        {"ra_advrouter", S},
        {"ra_mininterval", S},
        {"ra_maxinterval", S},
        {"ra_lifetime", S},
        {"ra_useleasetime", S},
        {"ra_reachabletime", S},
        {"ra_retranstime", S},
        {"ra_hoplimit", S},
        {"ra_mtu", S},
        {"ra_dns", S},
        {"pd_manager", S},
        {"pd_cer", S},
        {"ndproxy_routing", S},
        {"ndproxy_slave", S},
        {"prefix_filter", S},
        {"preferred_lifetime", S},
};
#undef B
#undef I
const struct blobval_policy interface_attrs[IFACE_ATTR_MAX] = {
        {"interface", S},
        {"ifname", S},
        {"networkid", S},
        {"dynamicdhcp", 0},
        {"leasetime", 0},
        {"limit", 0},
        {"start", 0},
        {"master", 0},
        {"upstream", A},
        {"ra", S},
        {"dhcpv4", S},
        {"dhcpv6", S},
        {"ndp", S},
        {"router", A},
        {"dns", A},
        {"dns_service", 0},
        {"domain", A},
        {"filter_class", S},
        {"dhcpv4_forcereconf", 0},
        {"dhcpv6_raw", S},
        {"dhcpv6_assignall", 0},
        {"dhcpv6_pd", 0},
        {"dhcpv6_na", 0},
        {"ra_default", 0},
        {"ra_management", 0},
        {"ra_flags", A},
        {"ra_slaac", 0},
        {"ra_offlink", 0},
        {"ra_preference", S},
        {"ra_advrouter", 0},
        {"ra_mininterval", 0},
        {"ra_maxinterval", 0},
        {"ra_lifetime", 0},
        {"ra_useleasetime", 0},
        {"ra_reachabletime", 0},
        {"ra_retranstime", 0},
        {"ra_hoplimit", 0},
        {"ra_mtu", 0},
        {"ra_dns", 0},
        {"pd_manager", S},
        {"pd_cer", S},
        {"ndproxy_routing", 0},
        {"ndproxy_slave", 0},
        {"prefix_filter", S},
        {"preferred_lifetime", 0},
};
static const struct dalk_blob_param_list interface_attr_dalk = {IFACE_ATTR_MAX,
                                                                interface_attr_list};

enum { LEASE_IP, LEASE_MAC, LEASE_DUID, LEASE_HOSTID, LEASE_LEASETIME, LEASE_NAME };
const struct blobval_policy lease_attrs[LEASE_ATTR_MAX] = {
        {"ip", S}, {"mac", S}, {"duid", S}, {"hostid", S}, {"leasetime", S}, {"name", S},
};
static const struct dalk_blob_param_list lease_attr_list = {LEASE_ATTR_MAX, lease_attrs};

enum {
	GLOBAL_LEGACY,
	GLOBAL_MAINDHCP,
	GLOBAL_LEASEFILE,
	GLOBAL_LEASETRIGGER,
	GLOBAL_LOGLEVEL,
	GLOBAL_MAX
};
static const struct blobval_policy global_attrs[GLOBAL_MAX] = {
        {"legacy", S}, {"maindhcp", S}, {"leasefile", S}, {"leasetrigger", S}, {"loglevel", S},
};
static const struct dalk_blob_param_list global_attr_list = {GLOBAL_MAX, global_attrs};
#undef S
#undef A

static const char *const mode_names[] = {"disabled", "server", "relay", "hybrid"};

static int lease_cmp(const void *k1, const void *k2, void *)
{
	const lease *l1 = static_cast<const lease *>(k1), *l2 = static_cast<const lease *>(k2);
	if (l1->duid_len != l2->duid_len)
		return l1->duid_len - l2->duid_len;
	if (l1->duid_len) {
		int r = memcmp(l1->duid, l2->duid, l1->duid_len);
		if (r)
			return r;
	}
	return memcmp(l1->mac, l2->mac, sizeof(l1->mac));
}

static void free_lease(lease *l)
{
	free(l->hostname);
	free(l);
}

static void lease_update(verlist_tree *, verlist_node *node_new, verlist_node *node_old)
{
	lease *ln = node_new ? container_of(node_new, lease, node) : nullptr;
	lease *lo = node_old ? container_of(node_old, lease, node) : nullptr;
	if (ln && lo) {
		// The new record takes over the assignments that used the old one.
		INIT_LIST_HEAD(&ln->assignments);
		list_splice_tail_init(&lo->assignments, &ln->assignments);
		dhcpv6_ia_lease_changed(ln, lo->hostname, lo->hostid, lo->leasetime);
		free_lease(lo);
	} else if (lo) {
		dhcpv6_ia_lease_removed(lo);
		free_lease(lo);
	}
}

void config_init(void)
{
	avl_init(&interfaces, avl_strcmp, false, nullptr);
	verlist_init(&leases, lease_cmp, lease_update);
}

void config_reset_interface(struct interface *iface)
{
	free(iface->dns);
	free(iface->dhcpv4_dns);
	free(iface->search);
	free(iface->dhcpv6_raw);
	free(iface->upstream);
	free(iface->dhcpv4_router);
	free(iface->filter_class);
	// Zero everything from the modes through the upstream list.
	char *from = reinterpret_cast<char *>(&iface->ra);
	char *to = reinterpret_cast<char *>(&iface->upstream_len) + sizeof(iface->upstream_len);
	memset(from, 0, to - from);

	iface->ignore = true;
	iface->learn_routes = 1;
	iface->dhcpv4_leasetime = 43200;
	iface->preferred_lifetime = 43200;
	iface->dhcpv4_start.s_addr = htonl(100);
	iface->dhcpv4_end.s_addr = htonl(249);
	iface->dhcpv6_assignall = true;
	iface->dhcpv6_pd = true;
	iface->dhcpv6_na = true;
	iface->ra_flags = 0x40;
	iface->ra_slaac = true;
	iface->ra_maxinterval = 600;
	iface->ra_mininterval = 200;
	iface->ra_lifetime = -1;
	iface->dns_service = true;
	iface->ra_dns = true;
}

static void init_interface_runtime(struct interface *iface)
{
	iface->router_event.sloop_rec.fd = -1;
	iface->ra_conf_fd[0] = iface->ra_conf_fd[1] = -1;
	iface->dhcpv6_event.sloop_rec.fd = -1;
	iface->ndp_event.sloop_rec.fd = -1;
	iface->ndp_ping_fd = -1;
	INIT_LIST_HEAD(&iface->ia_assignments);
	INIT_LIST_HEAD(&iface->dhcpv4_assignments);
}

void config_close_interface(struct interface *iface)
{
	if (iface->avl.key)
		avl_delete(&interfaces, &iface->avl);
	router_setup_interface(iface, false);
	dhcpv6_setup_interface(iface, false);
	ndp_setup_interface(iface, false);
	config_reset_interface(iface);
	free(iface->addr4);
	free(iface->addr6);
	free(iface->ifname);
	free(iface);
}

double parse_leasetime_value(const char *s)
{
	if (!strcmp(s, "infinite"))
		return TELSID_INFINITE;
	char *end;
	double v = strtod(s, &end);
	if (v != 0 && *end) {
		switch (*end) {
		case 's':
			break;
		case 'm':
			v *= 60;
			break;
		case 'h':
			v *= 3600;
			break;
		case 'd':
			v *= 86400;
			break;
		case 'w':
			v *= 604800;
			break;
		default:
			return -1;
		}
	}
	if (v >= 0 && v < 60)
		v = 60;
	return v;
}

// Converting a configured duration: NaN is refused by the callers, and
// anything beyond 32 bits is clamped rather than left to undefined casts.
uint32_t telsid_duration_to_u32(double v)
{
	if (!(v >= 0))
		return 0;
	if (v >= 4294967295.0)
		return TELSID_INFINITE;
	return static_cast<uint32_t>(v);
}

static bool parse_duration(const blob_attr *a, uint32_t *out)
{
	double v;
	int64_t n;
	if (blobval_type(a) == BLOBVAL_TYPE_STRING)
		v = parse_leasetime_value(blobval_get_string(a));
	else if (blobval_read_int64(a, &n))
		v = n < 60 && n >= 0 ? 60 : static_cast<double>(n);
	else
		return false;
	if (std::isnan(v) || v < 0)
		return false;
	*out = telsid_duration_to_u32(v);
	return true;
}

bool telsid_valid_hostname(const char *name)
{
	const char *p = name;
	if (!*p)
		return false;
	while (*p) {
		const char *label = p;
		while (*p && *p != '.') {
			char c = *p;
			bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
			             (c >= '0' && c <= '9');
			if (!alnum && c != '-' && c != '_')
				return false;
			if (!alnum && (p == label || p[1] == '.' || p[1] == 0))
				return false;
			p++;
		}
		size_t llen = p - label;
		if (llen == 0 || llen > 63)
			return false;
		if (*p == '.') {
			p++;
			if (!*p)
				return true; // one trailing dot
		}
	}
	return true;
}

ssize_t telsid_unhexlify(uint8_t *dst, size_t len, const char *src)
{
	size_t n = 0;
	while (*src && n < len) {
		int hi = hex_digit_value(src[0]);
		if (hi < 0)
			return -1;
		int lo = hex_digit_value(src[1]);
		if (lo < 0)
			return -1;
		dst[n++] = static_cast<uint8_t>(hi << 4 | lo);
		src += 2;
		while (*src && hex_digit_value(*src) < 0)
			src++;
	}
	return static_cast<ssize_t>(n);
}

int telsid_dn_comp(const char *name, uint8_t *buf, size_t len)
{
	return dn_comp(name, buf, static_cast<int>(len), nullptr, nullptr);
}

bool telsid_prefix_filtered(const struct interface *iface, const struct telsid_ipaddr *a)
{
	if (!iface->pio_filter_length)
		return false;
	return telsid_bmemcmp(&a->addr.in6, &iface->pio_filter_addr, iface->pio_filter_length) ||
	       a->prefix < iface->pio_filter_length;
}

static void log_invalid(const char *opt, const char *name)
{
	syslog(LOG_ERR, "Invalid %s value configured for interface '%s'", opt, name);
}

static void parse_mode(const blob_attr *a, enum telsid_mode *mode, const char *opt,
                       const char *name, bool quoted)
{
	const char *s = blobval_get_string(a);
	for (int i = 0; i < 4; i++) {
		if (!strcmp(s, mode_names[i])) {
			*mode = static_cast<telsid_mode>(i);
			return;
		}
	}
	if (quoted)
		syslog(LOG_ERR, "Invalid %s mode configured for interface '%s'", opt, name);
	else
		syslog(LOG_ERR, "Invalid %s mode configured for interface %s", opt, name);
}

template <typename T> static bool append(T **arr, size_t *cnt, const T &v)
{
	T *n = static_cast<T *>(realloc(*arr, (*cnt + 1) * sizeof(T)));
	if (!n)
		return false;
	n[(*cnt)++] = v;
	*arr = n;
	return true;
}

// Grows a byte list by n bytes from src; the list is untouched when memory runs out.
template <typename T> static bool append_bytes(T **buf, size_t *len, const void *src, size_t n)
{
	T *g = static_cast<T *>(realloc(*buf, *len + n));
	if (!g)
		return false;
	memcpy(g + *len, src, n);
	*buf = g;
	*len += n;
	return true;
}

// A service in any mode but disabled puts the interface in use.
static void read_service_mode(const blob_attr *a, enum telsid_mode *mode, const char *opt,
                              struct interface *iface, bool quoted)
{
	parse_mode(a, mode, opt, iface->name, quoted);
	if (*mode != MODE_DISABLED)
		iface->ignore = false;
}

static bool read_bool(const blob_attr *a, bool *out)
{
	return a && blobval_read_bool(a, out);
}

static bool read_int(const blob_attr *a, int *out)
{
	return a && blobval_read_int(a, out);
}

// A number from 0 to max into *out; anything else is logged and leaves *out.
static void read_bounded(const blob_attr *a, int max, uint32_t *out, const char *opt,
                         const char *name)
{
	int v;
	if (!a)
		return;
	if (read_int(a, &v) && v >= 0 && v <= max)
		*out = static_cast<uint32_t>(v);
	else
		log_invalid(opt, name);
}

int config_parse_interface(void *data, size_t len, const char *name, bool overwrite)
{
	blob_attr *tb[IFACE_ATTR_MAX];
	blobval_parse(interface_attrs, IFACE_ATTR_MAX, tb, data, len);
	if (tb[IFACE_ATTR_INTERFACE])
		name = blobval_get_string(tb[IFACE_ATTR_INTERFACE]);
	if (!name || !*name)
		return -1;

	struct interface *iface = avl_find_element(&interfaces, name, iface, avl);
	bool created = false;
	if (!iface) {
		size_t nlen = strlen(name) + 1;
		char *mem = static_cast<char *>(calloc(1, sizeof(*iface) + nlen));
		if (!mem)
			return -1;
		iface = reinterpret_cast<struct interface *>(mem);
		char *stored = mem + sizeof(*iface);
		memcpy(stored, name, nlen);
		iface->name = stored;
		init_interface_runtime(iface);
		config_reset_interface(iface);
		iface->avl.key = stored;
		avl_insert(&interfaces, &iface->avl);
		created = true;
		overwrite = true;
	}
	if (overwrite || !iface->ifname) {
		const char *dev = vesk_get_ifname(iface->name);
		if (dev) {
			char *copy = strdup(dev);
			if (!copy)
				goto err;
			free(iface->ifname);
			iface->ifname = copy;
			if (!iface->ifindex) {
				iface->ifindex = static_cast<int>(if_nametoindex(iface->ifname));
				if (!iface->ifindex)
					goto err;
			}
		}
		if (!iface->ifname)
			goto err;
	}
	if (created) {
		telsid_ipaddr *addrs = nullptr;
		ssize_t n = netlink_get_interface_addrs(iface->ifindex, true, &addrs);
		if (n > 0) {
			iface->addr6 = addrs;
			iface->addr6_len = static_cast<size_t>(n);
		} else {
			free(addrs);
		}
		addrs = nullptr;
		n = netlink_get_interface_addrs(iface->ifindex, false, &addrs);
		if (n > 0) {
			iface->addr4 = addrs;
			iface->addr4_len = static_cast<size_t>(n);
		} else {
			free(addrs);
		}
	}
	iface->inuse = true;
	{
		blob_attr *c;
		bool b;
		int v;
		uint32_t d;

		if (read_bool(tb[IFACE_ATTR_DYNAMICDHCP], &b))
			iface->no_dynamic_dhcp = !b;
		if ((c = tb[IFACE_ATTR_LEASETIME])) {
			if (parse_duration(c, &d))
				iface->dhcpv4_leasetime = d;
			else
				log_invalid("leasetime", iface->name);
		}
		if ((c = tb[IFACE_ATTR_PREFERRED_LIFETIME])) {
			if (parse_duration(c, &d))
				iface->preferred_lifetime = d;
			else
				log_invalid("preferred_lifetime", iface->name);
		}
		if (read_int(tb[IFACE_ATTR_START], &v)) {
			iface->dhcpv4_start.s_addr = htonl(static_cast<uint32_t>(v));
			iface->dhcpv4_end.s_addr = htonl(static_cast<uint32_t>(v) + 149u);
			if (config.main_dhcp && config.legacy)
				iface->dhcpv4 = MODE_SERVER;
		}
		if (read_int(tb[IFACE_ATTR_LIMIT], &v))
			iface->dhcpv4_end.s_addr = htonl(ntohl(iface->dhcpv4_start.s_addr) +
			                                 static_cast<uint32_t>(v) - 1u);
		if (read_bool(tb[IFACE_ATTR_MASTER], &b))
			iface->master = b;

		if (overwrite && (c = tb[IFACE_ATTR_UPSTREAM])) {
			blob_attr *cur;
			size_t rem;
			blobval_for_each_attr(cur, c, rem)
			{
				if (blobval_type(cur) != BLOBVAL_TYPE_STRING)
					continue;
				const char *s = blobval_get_string(cur);
				size_t l = strlen(s) + 1;
				if (!append_bytes(&iface->upstream, &iface->upstream_len, s, l))
					goto err;
			}
		}

		if ((c = tb[IFACE_ATTR_RA]))
			read_service_mode(c, &iface->ra, "ra", iface, true);
		if ((c = tb[IFACE_ATTR_DHCPV4]) && config.main_dhcp)
			read_service_mode(c, &iface->dhcpv4, "dhcpv4", iface, false);
		if ((c = tb[IFACE_ATTR_DHCPV6]))
			read_service_mode(c, &iface->dhcpv6, "dhcpv6", iface, true);
		if ((c = tb[IFACE_ATTR_NDP]))
			read_service_mode(c, &iface->ndp, "ndp", iface, true);

		if ((c = tb[IFACE_ATTR_ROUTER])) {
			blob_attr *cur;
			size_t rem;
			blobval_for_each_attr(cur, c, rem)
			{
				in_addr a4;
				if (blobval_type(cur) != BLOBVAL_TYPE_STRING ||
				    inet_pton(AF_INET, blobval_get_string(cur), &a4) != 1) {
					log_invalid("router", iface->name);
					continue;
				}
				if (!append(&iface->dhcpv4_router, &iface->dhcpv4_router_cnt, a4))
					goto err;
			}
		}

		if ((c = tb[IFACE_ATTR_DNS])) {
			iface->always_rewrite_dns = true;
			blob_attr *cur;
			size_t rem;
			blobval_for_each_attr(cur, c, rem)
			{
				in_addr a4;
				in6_addr a6;
				const char *s = blobval_type(cur) == BLOBVAL_TYPE_STRING
				                        ? blobval_get_string(cur)
				                        : "";
				if (inet_pton(AF_INET, s, &a4) == 1 && a4.s_addr != INADDR_ANY) {
					if (!append(&iface->dhcpv4_dns, &iface->dhcpv4_dns_cnt, a4))
						goto err;
				} else if (inet_pton(AF_INET6, s, &a6) == 1 &&
				           !IN6_IS_ADDR_UNSPECIFIED(&a6)) {
					if (!append(&iface->dns, &iface->dns_cnt, a6))
						goto err;
				} else {
					log_invalid("dns", iface->name);
				}
			}
		}
		if (read_bool(tb[IFACE_ATTR_DNS_SERVICE], &b))
			iface->dns_service = b;

		if ((c = tb[IFACE_ATTR_DOMAIN])) {
			blob_attr *cur;
			size_t rem;
			blobval_for_each_attr(cur, c, rem)
			{
				if (blobval_type(cur) != BLOBVAL_TYPE_STRING)
					continue;
				char domain[256];
				const char *s = blobval_get_string(cur);
				size_t l = strlen(s);
				if (l >= sizeof(domain)) {
					log_invalid("domain", iface->name);
					continue;
				}
				memcpy(domain, s, l + 1);
				if (l && domain[l - 1] == '.')
					domain[l - 1] = 0;
				uint8_t buf[256];
				int r = telsid_dn_comp(domain, buf, sizeof(buf));
				if (r <= 0) {
					log_invalid("domain", iface->name);
					continue;
				}
				if (!append_bytes(&iface->search, &iface->search_len, buf,
				                  static_cast<size_t>(r)))
					goto err;
			}
		}

		if ((c = tb[IFACE_ATTR_FILTER_CLASS])) {
			free(iface->filter_class);
			iface->filter_class = strdup(blobval_get_string(c));
		}
		if (read_bool(tb[IFACE_ATTR_DHCPV4_FORCERECONF], &b))
			iface->dhcpv4_forcereconf = b;

		if ((c = tb[IFACE_ATTR_DHCPV6_RAW])) {
			const char *s = blobval_get_string(c);
			size_t cap = strlen(s) / 2;
			free(iface->dhcpv6_raw);
			iface->dhcpv6_raw = nullptr;
			iface->dhcpv6_raw_len = 0;
			if (cap) {
				iface->dhcpv6_raw = static_cast<uint8_t *>(malloc(cap));
				if (!iface->dhcpv6_raw)
					goto err;
				ssize_t n = telsid_unhexlify(iface->dhcpv6_raw, cap, s);
				iface->dhcpv6_raw_len = n > 0 ? static_cast<size_t>(n) : 0;
			}
		}
		if (read_bool(tb[IFACE_ATTR_DHCPV6_ASSIGNALL], &b))
			iface->dhcpv6_assignall = b;
		if (read_bool(tb[IFACE_ATTR_DHCPV6_PD], &b))
			iface->dhcpv6_pd = b;
		if (read_bool(tb[IFACE_ATTR_DHCPV6_NA], &b))
			iface->dhcpv6_na = b;
		if (read_int(tb[IFACE_ATTR_RA_DEFAULT], &v))
			iface->default_router = v;

		if ((c = tb[IFACE_ATTR_RA_FLAGS])) {
			iface->ra_flags = 0;
			blob_attr *cur;
			size_t rem;
			blobval_for_each_attr(cur, c, rem)
			{
				const char *s = blobval_type(cur) == BLOBVAL_TYPE_STRING
				                        ? blobval_get_string(cur)
				                        : "";
				if (!strcmp(s, "managed-config"))
					iface->ra_flags |= 0x80;
				else if (!strcmp(s, "other-config"))
					iface->ra_flags |= 0x40;
				else if (!strcmp(s, "home-agent"))
					iface->ra_flags |= 0x20;
				else if (!strcmp(s, "none"))
					;
				else {
					log_invalid("ra_flags", iface->name);
					break;
				}
			}
		} else if (!tb[IFACE_ATTR_RA_SLAAC] && read_int(tb[IFACE_ATTR_RA_MANAGEMENT], &v)) {
			switch (v) {
			case 0:
				iface->ra_flags = 0x40;
				iface->ra_slaac = true;
				break;
			case 1:
				iface->ra_flags = 0xC0;
				iface->ra_slaac = true;
				break;
			case 2:
				iface->ra_flags = 0xC0;
				iface->ra_slaac = false;
				break;
			default:
				break;
			}
		}

		read_bounded(tb[IFACE_ATTR_RA_REACHABLETIME], 3600000, &iface->ra_reachabletime,
		             "ra_reachabletime", iface->name);
		read_bounded(tb[IFACE_ATTR_RA_RETRANSTIME], 60000, &iface->ra_retranstime,
		             "ra_retranstime", iface->name);
		read_bounded(tb[IFACE_ATTR_RA_HOPLIMIT], 255, &iface->ra_hoplimit, "ra_hoplimit",
		             iface->name);
		if (read_int(tb[IFACE_ATTR_RA_MTU], &v))
			iface->ra_mtu = v;
		if (read_bool(tb[IFACE_ATTR_RA_SLAAC], &b))
			iface->ra_slaac = b;
		if (read_bool(tb[IFACE_ATTR_RA_OFFLINK], &b))
			iface->ra_not_onlink = b;
		if (read_bool(tb[IFACE_ATTR_RA_ADVROUTER], &b))
			iface->ra_advrouter = b;
		if (read_int(tb[IFACE_ATTR_RA_MININTERVAL], &v))
			iface->ra_mininterval = v;
		if (read_int(tb[IFACE_ATTR_RA_MAXINTERVAL], &v))
			iface->ra_maxinterval = v;
		if (read_int(tb[IFACE_ATTR_RA_LIFETIME], &v))
			iface->ra_lifetime = v;
		if (read_bool(tb[IFACE_ATTR_RA_USELEASETIME], &b))
			iface->ra_useleasetime = b;
		if (read_bool(tb[IFACE_ATTR_RA_DNS], &b))
			iface->ra_dns = b;

		if ((c = tb[IFACE_ATTR_RA_PREFERENCE])) {
			const char *s = blobval_get_string(c);
			if (!strcmp(s, "high"))
				iface->route_preference = 1;
			else if (!strcmp(s, "low"))
				iface->route_preference = -1;
			else if (!strcmp(s, "medium") || !strcmp(s, "default"))
				iface->route_preference = 0;
			else
				syslog(LOG_ERR, "Invalid %s mode configured for interface '%s'",
				       "ra_preference", iface->name);
		}

		if ((c = tb[IFACE_ATTR_PD_MANAGER])) {
			strncpy(iface->dhcpv6_pd_manager, blobval_get_string(c),
			        sizeof(iface->dhcpv6_pd_manager) - 1);
			iface->dhcpv6_pd_manager[sizeof(iface->dhcpv6_pd_manager) - 1] = 0;
		}
		if ((c = tb[IFACE_ATTR_PD_CER])) {
			in6_addr a6;
			if (inet_pton(AF_INET6, blobval_get_string(c), &a6) == 1)
				iface->dhcpv6_pd_cer = a6;
			else
				log_invalid("pd_cer", iface->name);
		}
		if (read_bool(tb[IFACE_ATTR_NDPROXY_ROUTING], &b))
			iface->learn_routes = b;
		if (read_bool(tb[IFACE_ATTR_NDPROXY_SLAVE], &b))
			iface->external = b;

		if ((c = tb[IFACE_ATTR_PREFIX_FILTER])) {
			const char *s = blobval_get_string(c);
			iface->pio_filter_length = 0;
			const char *slash = strchr(s, '/');
			if (slash && slash - s < INET6_ADDRSTRLEN) {
				char addr[INET6_ADDRSTRLEN];
				memcpy(addr, s, slash - s);
				addr[slash - s] = 0;
				char *end;
				errno = 0;
				long l = strtol(slash + 1, &end, 0);
				in6_addr a6;
				if (slash[1] && !*end && !errno && l >= 0 && l <= 128 &&
				    inet_pton(AF_INET6, addr, &a6) == 1) {
					iface->pio_filter_length = static_cast<uint8_t>(l);
					iface->pio_filter_addr = a6;
				}
			}
		}
	}
	return 0;
err:
	config_close_interface(iface);
	return -1;
}

int set_lease_from_blobval(struct blob_attr *a)
{
	blob_attr *tb[LEASE_ATTR_MAX];
	blobval_parse(lease_attrs, LEASE_ATTR_MAX, tb, blobval_members(a), blobval_members_len(a));
	size_t duidcap = tb[LEASE_DUID] ? strlen(blobval_get_string(tb[LEASE_DUID])) / 2 : 0;
	lease *l = static_cast<lease *>(calloc(1, sizeof(*l) + duidcap));
	if (!l)
		return -1;
	INIT_LIST_HEAD(&l->assignments);
	blob_attr *c;
	if ((c = tb[LEASE_MAC])) {
		const ether_addr *e = ether_aton(blobval_get_string(c));
		if (!e)
			goto err;
		memcpy(l->mac, e, 6);
	}
	if ((c = tb[LEASE_DUID])) {
		l->duid = reinterpret_cast<uint8_t *>(l + 1);
		ssize_t n = telsid_unhexlify(l->duid, duidcap, blobval_get_string(c));
		if (n < 0)
			goto err;
		l->duid_len = static_cast<uint16_t>(n);
	}
	if ((c = tb[LEASE_NAME])) {
		if (!telsid_valid_hostname(blobval_get_string(c)))
			goto err;
		l->hostname = strdup(blobval_get_string(c));
		if (!l->hostname)
			goto err;
	}
	if ((c = tb[LEASE_IP])) {
		if (inet_pton(AF_INET, blobval_get_string(c), &l->ipaddr) != 1)
			goto err;
	}
	if ((c = tb[LEASE_HOSTID])) {
		errno = 0;
		char *end;
		unsigned long v = strtoul(blobval_get_string(c), &end, 16);
		if (errno || v > 0xFFFFFFFFul)
			goto err;
		l->hostid = static_cast<uint32_t>(v);
	} else {
		uint32_t last = ntohl(l->ipaddr) & 0xff;
		l->hostid = ((last / 100) << 8) | (((last / 10) % 10) << 4) | (last % 10);
	}
	if ((c = tb[LEASE_LEASETIME])) {
		double v = parse_leasetime_value(blobval_get_string(c));
		if (std::isnan(v) || v < 0)
			goto err;
		l->leasetime = telsid_duration_to_u32(v);
	}
	verlist_add(&leases, &l->node, l);
	return 0;
err:
	free_lease(l);
	return -1;
}

struct lease *config_find_lease_by_duid(const uint8_t *duid, uint16_t len)
{
	lease *l;
	avl_for_each_element(&leases.avl, l, node.avl)
	{
		if (l->duid_len == len && (!len || !memcmp(l->duid, duid, len)))
			return l;
	}
	return nullptr;
}

struct lease *config_find_lease_by_mac(const uint8_t *mac)
{
	lease *l;
	avl_for_each_element(&leases.avl, l, node.avl)
	{
		if (!memcmp(l->mac, mac, 6))
			return l;
	}
	return nullptr;
}

struct lease *config_find_lease_by_hostid(uint32_t hostid)
{
	lease *l;
	avl_for_each_element(&leases.avl, l, node.avl)
	{
		if (l->hostid == hostid)
			return l;
	}
	return nullptr;
}

static void set_string(char **dst, const blob_attr *a)
{
	char *s = strdup(blobval_get_string(a));
	if (!s)
		return;
	free(*dst);
	*dst = s;
}

static void parse_global(dalk_section *s)
{
	blob_buf b = {};
	blob_buf_init(&b, 0);
	dalk_to_blob(&b, s, &global_attr_list);
	blob_attr *tb[GLOBAL_MAX];
	blobval_parse(global_attrs, GLOBAL_MAX, tb, blob_data(b.head), blob_len(b.head));
	bool v;
	if (tb[GLOBAL_LEGACY] && blobval_read_bool(tb[GLOBAL_LEGACY], &v))
		config.legacy = v;
	if (tb[GLOBAL_MAINDHCP] && blobval_read_bool(tb[GLOBAL_MAINDHCP], &v))
		config.main_dhcp = v;
	if (tb[GLOBAL_LEASEFILE])
		set_string(&config.dhcp_statefile, tb[GLOBAL_LEASEFILE]);
	if (tb[GLOBAL_LEASETRIGGER])
		set_string(&config.dhcp_cb, tb[GLOBAL_LEASETRIGGER]);
	int lvl;
	if (tb[GLOBAL_LOGLEVEL] && blobval_read_int(tb[GLOBAL_LOGLEVEL], &lvl)) {
		lvl &= 7;
		if (lvl != config.log_level)
			telsid_set_loglevel(lvl);
	}
	blob_buf_free(&b);
}

static void mkdir_p(char *dir)
{
	for (char *p = dir + 1; *p; p++) {
		if (*p == '/') {
			*p = 0;
			mkdir(dir, 0755);
			*p = '/';
		}
	}
	mkdir(dir, 0755);
}

void config_resolve_roles(void)
{
	bool need_dhcpv6 = false, need_ra = false, need_ndp = false;
	struct interface *iface, *tmp, *master = nullptr;

	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->master)
			continue;
		need_dhcpv6 |= iface->dhcpv6 == MODE_RELAY || iface->dhcpv6 == MODE_HYBRID;
		need_ra |= iface->ra == MODE_RELAY || iface->ra == MODE_HYBRID;
		need_ndp |= iface->ndp == MODE_RELAY || iface->ndp == MODE_HYBRID;
	}
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (!iface->master)
			continue;
		telsid_mode fallback =
		        vesk_has_prefix(iface->name, iface->ifname) ? MODE_DISABLED : MODE_RELAY;
		telsid_mode *modes[3] = {&iface->dhcpv6, &iface->ra, &iface->ndp};
		bool need[3] = {need_dhcpv6, need_ra, need_ndp};
		for (int i = 0; i < 3; i++) {
			if (*modes[i] == MODE_HYBRID)
				*modes[i] = fallback;
			if (*modes[i] == MODE_RELAY && !need[i])
				*modes[i] = MODE_DISABLED;
		}
		if (iface->dhcpv6 == MODE_RELAY || iface->ra == MODE_RELAY ||
		    iface->ndp == MODE_RELAY)
			master = iface;
	}
	avl_for_each_element_safe(&interfaces, iface, avl, tmp)
	{
		if (!iface->inuse) {
			config_close_interface(iface);
			continue;
		}
		if (iface->dhcpv6 == MODE_HYBRID)
			iface->dhcpv6 =
			        master && master->dhcpv6 == MODE_RELAY ? MODE_RELAY : MODE_SERVER;
		if (iface->ra == MODE_HYBRID)
			iface->ra = master && master->ra == MODE_RELAY ? MODE_RELAY : MODE_SERVER;
		if (iface->ndp == MODE_HYBRID)
			iface->ndp =
			        master && master->ndp == MODE_RELAY ? MODE_RELAY : MODE_DISABLED;
		router_setup_interface(iface, iface->ra != MODE_DISABLED);
		dhcpv6_setup_interface(iface, iface->dhcpv6 != MODE_DISABLED);
		ndp_setup_interface(iface, iface->ndp != MODE_DISABLED);
	}
}

void telsid_reload(void)
{
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return;
	leases.version++;

	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl) config_reset_interface(iface);

	dalk_package *p = nullptr;
	if (dalk_load(ctx, "dhcp", &p) == DALK_OK && p) {
		dalk_foreach_section(p, s)
		{
			if (!strcmp(s->type, "telsid"))
				parse_global(s);
		}
		dalk_foreach_section(p, s)
		{
			if (strcmp(s->type, "dhcp"))
				continue;
			blob_buf b = {};
			blob_buf_init(&b, 0);
			dalk_to_blob(&b, s, &interface_attr_dalk);
			config_parse_interface(blob_data(b.head), blob_len(b.head), s->e.name,
			                       true);
			blob_buf_free(&b);
		}
		dalk_foreach_section(p, s)
		{
			if (strcmp(s->type, "host"))
				continue;
			blob_buf b = {};
			blob_buf_init(&b, 0);
			dalk_to_blob(&b, s, &lease_attr_list);
			set_lease_from_blobval(b.head);
			blob_buf_free(&b);
		}
	}
	if (config.dhcp_statefile) {
		char *dir = strdup(config.dhcp_statefile);
		if (dir) {
			char *slash = strrchr(dir, '/');
			if (slash && slash != dir) {
				*slash = 0;
				mkdir_p(dir);
			}
			free(dir);
		}
	}
	verlist_flush(&leases);
	vesk_apply_network();
	config_resolve_roles();
	if (p)
		dalk_unload(ctx, p);
	dalk_free_context(ctx);
}
