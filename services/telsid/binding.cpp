// DHCPv6 bindings: address and prefix assignment per client IA, the IA
// options of replies, routes of delegated prefixes, expiry and the
// follow-up of address changes and host records.
#include "binding.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

dhcpv6_route_fn dhcpv6_setup_route = netlink_setup_route;
static struct sloop_timeout expiry_timer;
static struct netevent_handler netevent;

static const char *status_text(uint16_t s)
{
	switch (s) {
	case DHCPV6_STATUS_OK:
		return "ok";
	case DHCPV6_STATUS_NOADDRSAVAIL:
		return "no addresses available";
	case DHCPV6_STATUS_NOBINDING:
		return "no binding";
	case DHCPV6_STATUS_NOTONLINK:
		return "not on-link";
	case DHCPV6_STATUS_NOPREFIXAVAIL:
		return "no prefix available";
	default:
		return "UNKNOWN";
	}
}

static const char *msg_name(uint8_t type)
{
	static const char *const names[] = {nullptr, "SOLICIT", nullptr, "REQUEST", "CONFIRM",
	                                    "RENEW", "REBIND",  nullptr, "RELEASE", "DECLINE"};
	if (type < sizeof(names) / sizeof(names[0]) && names[type])
		return names[type];
	return "UNKNOWN";
}

static uint32_t clid_hash(const uint8_t *d, size_t len)
{
	uint32_t h = 2166136261u; // FNV-1a
	for (size_t i = 0; i < len; i++)
		h = (h ^ d[i]) * 16777619u;
	return h;
}

static bool is_border(const struct dhcp_assignment *a)
{
	return a->clid_len == 0 && a->length == 64 && !(a->flags & (OAF_DHCPV6_NA | OAF_DHCPV6_PD));
}

static bool managed(const struct dhcp_assignment *a)
{
	return a->flags & OAF_MANAGED;
}

static uint32_t remaining(uint32_t until, uint32_t now)
{
	if (until == TELSID_INFINITE)
		return TELSID_INFINITE;
	return until > now ? until - now : 0;
}

// The entries a record draws from: the manager's prefixes or the
// interface's addresses.
static const struct telsid_ipaddr *source_list(const struct dhcp_assignment *a, size_t *len)
{
	if (managed(a)) {
		*len = a->managed_size > 0 ? static_cast<size_t>(a->managed_size) : 0;
		return a->managed;
	}
	*len = a->iface->addr6_len;
	return a->iface->addr6;
}

struct dhcp_assignment *dhcpv6_ia_border(struct interface *iface)
{
	if (list_empty(&iface->ia_assignments))
		return nullptr;
	return list_last_entry(&iface->ia_assignments, struct dhcp_assignment, head);
}

static void update_border(struct interface *iface)
{
	struct dhcp_assignment *border = dhcpv6_ia_border(iface);
	if (!border)
		return;
	uint32_t now = static_cast<uint32_t>(telsid_time());
	int minprefix = -1;
	for (size_t i = 0; i < iface->addr6_len; i++) {
		const struct telsid_ipaddr *a = &iface->addr6[i];
		if (a->preferred > now && a->prefix < 64 && a->prefix > minprefix &&
		    !telsid_prefix_filtered(iface, a))
			minprefix = a->prefix;
	}
	border->assigned = minprefix >= 33 && minprefix <= 63 ? 1u << (64 - minprefix) : 0;
}

void dhcpv6_ia_form_addr(const struct dhcp_assignment *a, const struct telsid_ipaddr *entry,
                         struct in6_addr *out)
{
	// Only the entry's prefix is kept, so that bits of the router's own
	// address never mix with the value put in.
	struct in6_addr m = {};
	telsid_bmemcpy(&m, &entry->addr.in6, entry->prefix);
	if (a->flags & OAF_DHCPV6_PD) {
		uint32_t w;
		memcpy(&w, &m.s6_addr[4], 4);
		w = htonl(ntohl(w) | a->assigned);
		memcpy(&m.s6_addr[4], &w, 4);
		memset(&m.s6_addr[8], 0, 8);
	} else {
		uint32_t w = htonl(a->assigned);
		memcpy(&m.s6_addr[12], &w, 4);
	}
	*out = m;
}

// The next address or prefix an IA's sub-options name: an IA Address (128
// bits) or an IA Prefix with its length; other and short options are skipped.
static bool ia_next_address(struct dhcpv6_opt_iter *it, uint16_t *code, const uint8_t **addr,
                            uint8_t *plen)
{
	uint16_t len;
	const uint8_t *d;
	while (dhcpv6_opt_next(it, code, &len, &d)) {
		if (*code == DHCPV6_OPT_IA_ADDR && len >= 24) {
			*addr = d;
			*plen = 128;
			return true;
		}
		if (*code == DHCPV6_OPT_IA_PREFIX && len >= 25) {
			*addr = d + 9;
			*plen = d[8];
			return true;
		}
	}
	return false;
}

// For IA_NA without assign-all: of the entries the walk keeps that are not
// served anyway (prefix above 64), the one preferred the longest, the
// numerically greatest on ties. An entry the walk skips is never chosen, or
// no address would be offered at all.
static ssize_t best_entry(const struct dhcp_assignment *a, const struct telsid_ipaddr *list,
                          size_t len, uint32_t now)
{
	ssize_t best = -1;
	for (size_t i = 0; i < len; i++) {
		if (list[i].prefix > 64 || list[i].preferred <= now ||
		    telsid_prefix_filtered(a->iface, &list[i]))
			continue;
		if (best < 0 || list[i].preferred > list[best].preferred ||
		    (list[i].preferred == list[best].preferred &&
		     memcmp(&list[i].addr.in6, &list[best].addr.in6, 16) > 0))
			best = static_cast<ssize_t>(i);
	}
	return best;
}

// Whether an entry serves the record, with the filter message when the
// prefix filter takes it out.
static bool entry_usable(const struct dhcp_assignment *a, const struct telsid_ipaddr *list,
                         size_t len, size_t i, ssize_t best, uint32_t now)
{
	const struct telsid_ipaddr *e = &list[i];
	if (e->prefix > 96 || e->preferred <= now)
		return false;
	if (telsid_prefix_filtered(a->iface, e)) {
		if (telsid_logs(LOG_INFO)) {
			char buf[INET6_ADDRSTRLEN];
			inet_ntop(AF_INET6, &e->addr.in6, buf, sizeof(buf));
			syslog(LOG_INFO, "Address %s filtered out on %s", buf, a->iface->name);
		}
		return false;
	}
	if (a->flags & OAF_DHCPV6_PD) {
		if (!managed(a) && e->prefix >= a->length)
			return false;
	} else if (!a->iface->dhcpv6_assignall && static_cast<ssize_t>(i) != best &&
	           e->prefix <= 64) {
		return false;
	}
	(void)len;
	return true;
}

void dhcpv6_ia_enum_addrs(struct interface *, struct dhcp_assignment *a, time_t tnow,
                          dhcpv6_binding_cb func, void *arg)
{
	uint32_t now = static_cast<uint32_t>(tnow);
	size_t len;
	const struct telsid_ipaddr *list = source_list(a, &len);
	ssize_t best = best_entry(a, list, len, now);
	for (size_t i = 0; i < len; i++) {
		if (!entry_usable(a, list, len, i, best, now))
			continue;
		struct in6_addr addr;
		dhcpv6_ia_form_addr(a, &list[i], &addr);
		int prefix =
		        a->flags & OAF_DHCPV6_PD ? (managed(a) ? list[i].prefix : a->length) : 128;
		uint32_t pref = list[i].preferred, valid = list[i].valid;
		if (a->preferred_until && a->preferred_until < pref)
			pref = a->preferred_until;
		if (a->valid_until && a->valid_until < pref)
			pref = a->valid_until;
		if (a->valid_until && a->valid_until < valid)
			valid = a->valid_until;
		func(&addr, prefix, remaining(pref, now), remaining(valid, now), arg);
	}
}

void dhcpv6_ia_apply_routes(struct dhcp_assignment *a, const struct telsid_ipaddr *addrs,
                            size_t addrs_len, bool add)
{
	if (!(a->flags & OAF_DHCPV6_PD))
		return;
	for (size_t i = 0; i < addrs_len; i++) {
		const struct telsid_ipaddr *e = &addrs[i];
		if (telsid_prefix_filtered(a->iface, e) || (!managed(a) && e->prefix >= a->length))
			continue;
		struct in6_addr dst;
		dhcpv6_ia_form_addr(a, e, &dst);
		dhcpv6_setup_route(&dst, managed(a) ? e->prefix : a->length, a->iface->ifindex,
		                   &a->peer.sin6_addr, 1024, add);
	}
}

static void apply_routes(struct dhcp_assignment *a, bool add)
{
	size_t len;
	const struct telsid_ipaddr *list = source_list(a, &len);
	dhcpv6_ia_apply_routes(a, list, len, add);
}

#define NA_MAP_IDS 4096

static uint64_t *na_map(struct interface *iface)
{
	struct dhcp_assignment *border = dhcpv6_ia_border(iface);
	return border ? border->na_map : nullptr;
}

static void na_map_set(struct dhcp_assignment *a, bool on)
{
	uint64_t *map = a->iface ? na_map(a->iface) : nullptr;
	if (!map || a->assigned >= NA_MAP_IDS)
		return;
	uint64_t bit = uint64_t(1) << (a->assigned % 64);
	if (on) {
		map[a->assigned / 64] |= bit;
		a->flags |= OAF_NA_MAPPED;
	} else if (a->flags & OAF_NA_MAPPED) {
		map[a->assigned / 64] &= ~bit;
		a->flags &= ~OAF_NA_MAPPED;
	}
}

// Records by the hash of their client id, so that a message finds its
// client's records without walking every binding of the interface.
static struct dhcp_assignment **clid_index;
static size_t clid_index_size; // a power of two, or 0
static size_t clid_index_count;
static bool clid_index_partial; // a record could not be added: walk the lists

static struct dhcp_assignment **clid_bucket(uint32_t hash)
{
	return &clid_index[hash & (clid_index_size - 1)];
}

static void clid_index_grow(void)
{
	size_t size = clid_index_size ? clid_index_size * 2 : 256;
	auto *next = static_cast<struct dhcp_assignment **>(
	        calloc(size, sizeof(struct dhcp_assignment *)));
	if (!next)
		return; // the chains only get longer
	for (size_t i = 0; i < clid_index_size; i++) {
		while (struct dhcp_assignment *a = clid_index[i]) {
			clid_index[i] = a->clid_next;
			struct dhcp_assignment **b = &next[a->clid_hash & (size - 1)];
			a->clid_next = *b;
			*b = a;
		}
	}
	free(clid_index);
	clid_index = next;
	clid_index_size = size;
}

// Only after the record's client id and its hash are set.
static void clid_index_add(struct dhcp_assignment *a)
{
	if (clid_index_count >= clid_index_size)
		clid_index_grow();
	if (!clid_index_size) {
		clid_index_partial = true;
		return;
	}
	struct dhcp_assignment **b = clid_bucket(a->clid_hash);
	a->clid_next = *b;
	*b = a;
	clid_index_count++;
}

static void clid_index_del(struct dhcp_assignment *a)
{
	if (!clid_index_size)
		return;
	for (struct dhcp_assignment **p = clid_bucket(a->clid_hash); *p; p = &(*p)->clid_next) {
		if (*p == a) {
			*p = a->clid_next;
			a->clid_next = nullptr;
			clid_index_count--;
			return;
		}
	}
}

// The border's copy of the list's order, made again from the list when a
// record came in at its head (the prefix manager's records do).
static std::vector<struct dhcp_assignment *> *order_of(struct interface *iface)
{
	struct dhcp_assignment *border = dhcpv6_ia_border(iface);
	if (!border || !border->order)
		return nullptr;
	std::vector<struct dhcp_assignment *> *v = border->order;
	if (v->empty() ||
	    v->front() != list_first_entry(&iface->ia_assignments, struct dhcp_assignment, head)) {
		v->clear();
		try {
			struct dhcp_assignment *c;
			list_for_each_entry(c, &iface->ia_assignments, head) v->push_back(c);
		} catch (...) {
			delete v; // the list alone serves
			border->order = nullptr;
			return nullptr;
		}
	}
	return v;
}

const std::vector<struct dhcp_assignment *> *dhcpv6_ia_order(struct interface *iface)
{
	return order_of(iface);
}

// Before the record leaves its place in the list.
static void order_erase(struct dhcp_assignment *a)
{
	if (a->order || !a->iface)
		return; // a border goes with its copy
	std::vector<struct dhcp_assignment *> *v = order_of(a->iface);
	if (!v)
		return;
	for (size_t i = v->size(); i-- > 0;) {
		if ((*v)[i] == a) {
			v->erase(v->begin() + static_cast<ptrdiff_t>(i));
			return;
		}
	}
}

void dhcpv6_ia_free_assignment(struct dhcp_assignment *a)
{
	clid_index_del(a);
	order_erase(a);
	if (a->flags & OAF_NA_MAPPED)
		na_map_set(a, false);
	list_del(&a->head);
	if (a->lease)
		list_del(&a->lease_list);
	dhcpv6_pd_manager_close(a);
	if ((a->flags & OAF_BOUND) && (a->flags & OAF_DHCPV6_PD))
		apply_routes(a, false);
	dhcpv6_reconf_stop(a);
	free(a->managed);
	free(a->na_map);
	delete a->order;
	delete a->managed_buf;
	free(a->lease_buf);
	free(a->hostname);
	free(a);
}

static struct dhcp_assignment *alloc_assignment(size_t clid_len)
{
	// On a cache line of its own: the walks read the record's first line.
	size_t size = (sizeof(struct dhcp_assignment) + clid_len + 63) / 64 * 64;
	auto *a = static_cast<struct dhcp_assignment *>(aligned_alloc(64, size));
	if (!a)
		return nullptr;
	memset(a, 0, size);
	INIT_LIST_HEAD(&a->head);
	INIT_LIST_HEAD(&a->lease_list);
	a->managed_sock.fd = -1;
	return a;
}

int dhcpv6_ia_setup_interface(struct interface *iface, bool enable)
{
	dhcpv6_lease_touch_all(); // names, domains and addresses may have changed
	if (enable && iface->dhcpv6 == MODE_SERVER) {
		if (list_empty(&iface->ia_assignments)) {
			struct dhcp_assignment *border = alloc_assignment(0);
			if (!border) {
				syslog(LOG_WARNING, "Failed to alloc border on %s", iface->name);
				return -1;
			}
			border->iface = iface;
			border->length = 64;
			border->na_map =
			        static_cast<uint64_t *>(calloc(NA_MAP_IDS / 64, sizeof(uint64_t)));
			if (!border->na_map) {
				free(border);
				syslog(LOG_WARNING, "Failed to alloc border on %s", iface->name);
				return -1;
			}
			list_add(&border->head, &iface->ia_assignments);
			// Without it the list is walked instead.
			border->order = new (std::nothrow) std::vector<struct dhcp_assignment *>();
		}
		update_border(iface);
		return 0;
	}
	while (!list_empty(&iface->ia_assignments))
		dhcpv6_ia_free_assignment(
		        list_first_entry(&iface->ia_assignments, struct dhcp_assignment, head));
	return 0;
}

// Into the list before the first record with a larger value; the border
// stays last.
static void insert_sorted(struct interface *iface, struct dhcp_assignment *a)
{
	struct dhcp_assignment *c, *border = dhcpv6_ia_border(iface);
	if (std::vector<struct dhcp_assignment *> *v = order_of(iface)) {
		size_t i = 0;
		while (i < v->size() && !((*v)[i]->assigned > a->assigned ||
		                          ((*v)[i] == border && is_border(border))))
			i++;
		if (i < v->size())
			list_add_tail(&a->head, &(*v)[i]->head);
		else
			list_add_tail(&a->head, &iface->ia_assignments);
		try {
			v->insert(v->begin() + static_cast<ptrdiff_t>(i), a);
		} catch (...) {
			delete v; // the list alone serves
			border->order = nullptr;
		}
		return;
	}
	list_for_each_entry(c, &iface->ia_assignments, head)
	{
		if (c->assigned > a->assigned || (c == border && is_border(c))) {
			list_add_tail(&a->head, &c->head);
			return;
		}
	}
	list_add_tail(&a->head, &iface->ia_assignments);
}

// The candidates of a client: a sequence that depends only on the sum of
// its client id's bytes (xorshift32).
struct hostid_gen {
	uint32_t state;
};
static uint32_t next_hostid(struct hostid_gen *g)
{
	for (;;) {
		uint32_t x = g->state;
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		g->state = x;
		uint32_t c = x % 4095;
		if (c >= 256)
			return c;
	}
}

static bool na_taken(struct interface *iface, uint32_t v)
{
	uint64_t *map = na_map(iface);
	if (map && v < NA_MAP_IDS)
		return map[v / 64] & (uint64_t(1) << (v % 64));
	struct dhcp_assignment *c;
	list_for_each_entry(c, &iface->ia_assignments, head)
	{
		if ((c->flags & OAF_DHCPV6_NA) && c->assigned == v)
			return true;
	}
	return false;
}

// An address record is placed by value alone: host ids are not bounded by
// the delegation space, so a /64 serves addresses too.
static bool place_na(struct interface *iface, struct dhcp_assignment *a, uint32_t hint)
{
	if (hint) {
		if (na_taken(iface, hint))
			return false;
		a->assigned = hint;
		insert_sorted(iface, a);
		na_map_set(a, true);
		return true;
	}
	uint32_t sum = 0;
	for (size_t i = 0; i < a->clid_len; i++)
		sum += a->clid_data[i];
	struct hostid_gen g = {sum * 2654435761u + 0x9e3779b9u};
	if (!g.state)
		g.state = 1;
	for (int tries = 0; tries < 100; tries++) {
		uint32_t c = next_hostid(&g);
		if (config_find_lease_by_hostid(c) || na_taken(iface, c))
			continue;
		a->assigned = c;
		insert_sorted(iface, a);
		na_map_set(a, true);
		return true;
	}
	return false;
}

static uint64_t pd_size(const struct dhcp_assignment *r)
{
	return r->length <= 64 ? uint64_t(1) << (64 - r->length) : 1;
}

static bool place_pd(struct interface *iface, struct dhcp_assignment *a, uint32_t hint)
{
	if (!iface->addr6_len)
		return false;
	uint64_t s = pd_size(a);
	// Records past the border (released ones not yet expired) bound
	// nothing: every placement ends below it.
	uint64_t limit = dhcpv6_ia_border(iface)->assigned;
	struct dhcp_assignment *r;
	if (hint) {
		uint64_t e = 1;
		list_for_each_entry(r, &iface->ia_assignments, head)
		{
			if ((r->flags & OAF_DHCPV6_NA) || managed(r))
				continue;
			if (hint >= e && hint + s - 1 < r->assigned && hint + s - 1 < limit) {
				a->assigned = hint;
				insert_sorted(iface, a);
				goto placed;
			}
			if (is_border(r))
				break;
			e = r->assigned + pd_size(r);
		}
	}
	{
		uint64_t start = 1;
		list_for_each_entry(r, &iface->ia_assignments, head)
		{
			if ((r->flags & OAF_DHCPV6_NA) || managed(r))
				continue;
			start = (start + s - 1) / s * s;
			if (start + s - 1 >= limit)
				return false;
			if (start + s - 1 < r->assigned) {
				a->assigned = static_cast<uint32_t>(start);
				insert_sorted(iface, a);
				goto placed;
			}
			if (is_border(r))
				return false;
			start = r->assigned + pd_size(r);
		}
		return false;
	}
placed:
	if (a->flags & OAF_BOUND)
		apply_routes(a, true);
	return true;
}

// The position a client's hinted prefix names inside the delegation space,
// when it is aligned to the size asked for; 0 otherwise.
static uint32_t pd_hint(const struct interface *iface, const uint8_t *prefix, uint8_t length)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	for (size_t i = 0; i < iface->addr6_len; i++) {
		const struct telsid_ipaddr *e = &iface->addr6[i];
		if (e->prefix < 33 || e->prefix > 63 || e->preferred <= now)
			continue;
		if (telsid_bmemcmp(prefix, &e->addr.in6, e->prefix))
			continue;
		uint32_t p = dhcpv6_get32(prefix + 4) & ((1u << (64 - e->prefix)) - 1);
		uint64_t s = uint64_t(1) << (64 - length);
		return p % s == 0 ? p : 0;
	}
	return 0;
}

static bool on_link(const struct dhcp_assignment *a, const struct interface *iface,
                    const uint8_t *ia, size_t ialen, uint32_t now)
{
	size_t len;
	const struct telsid_ipaddr *list;
	if (a) {
		list = source_list(a, &len);
	} else {
		list = iface->addr6;
		len = iface->addr6_len;
	}
	struct dhcpv6_opt_iter it;
	dhcpv6_opt_begin(&it, ia + 12, ia + ialen);
	uint16_t code;
	const uint8_t *addr;
	uint8_t plen;
	while (ia_next_address(&it, &code, &addr, &plen)) {
		bool covered = false;
		for (size_t i = 0; i < len && !covered; i++) {
			const struct telsid_ipaddr *e = &list[i];
			if (e->prefix > 96 || e->preferred <= now ||
			    telsid_prefix_filtered(iface, e))
				continue;
			covered =
			        plen >= e->prefix && !telsid_bmemcmp(addr, &e->addr.in6, e->prefix);
		}
		if (!covered)
			return false;
	}
	return true;
}

struct offered {
	uint8_t addr[16];
	uint8_t plen;
};

// One IA option into buf: its length, or 0 when it does not fit.
static size_t build_ia(uint8_t *buf, size_t buflen, uint16_t status, uint16_t iacode,
                       const uint8_t *ia, size_t ialen, struct dhcp_assignment *a, bool echo,
                       uint32_t now)
{
	if (buflen < 16)
		return 0;
	if (status) {
		if (buflen < 22)
			return 0;
		dhcpv6_put16(buf, iacode);
		dhcpv6_put16(buf + 2, 18);
		memcpy(buf + 4, ia, 4);
		memset(buf + 8, 0, 8);
		dhcpv6_put16(buf + 16, DHCPV6_OPT_STATUS);
		dhcpv6_put16(buf + 18, 2);
		dhcpv6_put16(buf + 20, status);
		return 22;
	}
	size_t pos = 16;
	uint32_t t1 = 0, t2 = 0;
	struct offered off[DHCPV6_IA_BUF / 28];
	size_t noff = 0;
	if (a) {
		uint32_t valid_limit = a->leasetime ? a->leasetime : a->iface->dhcpv4_leasetime;
		uint32_t pref_limit = a->leasetime ? a->leasetime : a->iface->preferred_lifetime;
		uint32_t minpref = pref_limit, minvalid = valid_limit;
		size_t len;
		const struct telsid_ipaddr *list = source_list(a, &len);
		ssize_t best = best_entry(a, list, len, now);
		for (size_t i = 0; i < len; i++) {
			if (!entry_usable(a, list, len, i, best, now))
				continue;
			uint32_t pref = remaining(list[i].preferred, now);
			uint32_t valid = remaining(list[i].valid, now);
			if (pref > pref_limit)
				pref = pref_limit;
			if (valid > valid_limit)
				valid = valid_limit;
			if (pref > valid)
				pref = valid;
			struct in6_addr addr;
			dhcpv6_ia_form_addr(a, &list[i], &addr);
			uint8_t *o = buf + pos;
			if (a->flags & OAF_DHCPV6_PD) {
				if (buflen - pos < 29)
					return 0;
				uint8_t plen = managed(a) ? list[i].prefix : a->length;
				dhcpv6_put16(o, DHCPV6_OPT_IA_PREFIX);
				dhcpv6_put16(o + 2, 25);
				dhcpv6_put32(o + 4, pref);
				dhcpv6_put32(o + 8, valid);
				o[12] = plen;
				memcpy(o + 13, &addr, 16);
				pos += 29;
				off[noff].plen = plen;
			} else {
				if (buflen - pos < 28)
					return 0;
				dhcpv6_put16(o, DHCPV6_OPT_IA_ADDR);
				dhcpv6_put16(o + 2, 24);
				memcpy(o + 4, &addr, 16);
				dhcpv6_put32(o + 20, pref);
				dhcpv6_put32(o + 24, valid);
				pos += 28;
				off[noff].plen = 128;
			}
			memcpy(off[noff].addr, &addr, 16);
			noff++;
			if (pref) {
				if (pref < minpref)
					minpref = pref;
				if (valid < minvalid)
					minvalid = valid;
			}
		}
		if (a->valid_until)
			a->valid_until = minvalid == TELSID_INFINITE ? 0 : now + minvalid;
		if (a->preferred_until)
			a->preferred_until = minpref == TELSID_INFINITE ? 0 : now + minpref;
		if (minpref == TELSID_INFINITE) {
			t1 = t2 = TELSID_INFINITE;
		} else {
			t1 = static_cast<uint32_t>(uint64_t(minpref) * 5 / 10);
			t2 = static_cast<uint32_t>(uint64_t(minpref) * 8 / 10);
			if (!t1)
				t1 = 1;
			if (!t2)
				t2 = 1;
		}
		if (echo) {
			struct dhcpv6_opt_iter it;
			dhcpv6_opt_begin(&it, ia + 12, ia + ialen);
			uint16_t code;
			const uint8_t *addr;
			uint8_t plen;
			while (ia_next_address(&it, &code, &addr, &plen)) {
				bool found = false;
				for (size_t i = 0; i < noff && !found; i++)
					found = !memcmp(off[i].addr, addr, 16) &&
					        (code == DHCPV6_OPT_IA_ADDR || off[i].plen == plen);
				if (found)
					continue;
				uint8_t *o = buf + pos;
				if (code == DHCPV6_OPT_IA_ADDR) {
					if (buflen - pos < 28)
						return 0;
					dhcpv6_put16(o, DHCPV6_OPT_IA_ADDR);
					dhcpv6_put16(o + 2, 24);
					memcpy(o + 4, addr, 16);
					memset(o + 20, 0, 8);
					pos += 28;
				} else {
					if (buflen - pos < 29)
						return 0;
					dhcpv6_put16(o, DHCPV6_OPT_IA_PREFIX);
					dhcpv6_put16(o + 2, 25);
					memset(o + 4, 0, 8);
					o[12] = plen;
					memcpy(o + 13, addr, 16);
					pos += 29;
				}
			}
		}
	}
	dhcpv6_put16(buf, iacode);
	dhcpv6_put16(buf + 2, static_cast<uint16_t>(pos - 4));
	memcpy(buf + 4, ia, 4);
	dhcpv6_put32(buf + 8, t1);
	dhcpv6_put32(buf + 12, t2);
	return pos;
}

bool dhcpv6_fqdn_hostname(const uint8_t *data, size_t len, char *out, size_t outlen)
{
	// data: flags byte, then the name in wire format; its first label.
	if (len < 2 || outlen < 2)
		return false;
	size_t l = data[1];
	if (l == 0 || l > 63 || l + 2 > len || l >= outlen)
		return false;
	for (size_t i = 0; i < l; i++) {
		uint8_t c = data[2 + i];
		// Blanks and control characters would break the lease and hosts lines.
		if (c <= 0x20 || c >= 0x7f)
			return false;
	}
	memcpy(out, data + 2, l);
	out[l] = 0;
	return true;
}

static void commit(struct dhcp_assignment *a, const char *hostname, bool accept_reconf)
{
	if (hostname && !((a->flags & OAF_STATIC) && a->hostname)) {
		char *h = strdup(hostname);
		if (h) {
			free(a->hostname);
			a->hostname = h;
		}
	}
	if (a->hostname && !telsid_valid_hostname(a->hostname))
		a->flags |= OAF_BROKEN_HOSTNAME;
	else
		a->flags &= ~OAF_BROKEN_HOSTNAME;
	a->accept_reconf = accept_reconf;
	a->flags &= ~OAF_TENTATIVE;
	a->flags |= OAF_BOUND;
	apply_routes(a, true);
}

static void append_addrs_text(struct dhcp_assignment *a, char *buf, size_t cap)
{
	struct ctx {
		char *buf;
		size_t cap, pos;
	} c = {buf, cap, 0};
	buf[0] = 0;
	if (!a)
		return;
	dhcpv6_ia_enum_addrs(
	        a->iface, a, telsid_time(),
	        [](const struct in6_addr *addr, int prefix, uint32_t, uint32_t, void *arg) {
		        auto *c = static_cast<ctx *>(arg);
		        char t[INET6_ADDRSTRLEN];
		        inet_ntop(AF_INET6, addr, t, sizeof(t));
		        int r = snprintf(c->buf + c->pos, c->cap - c->pos, "%s/%d ", t, prefix);
		        if (r > 0 && static_cast<size_t>(r) < c->cap - c->pos)
			        c->pos += static_cast<size_t>(r);
	        },
	        &c);
}

static bool record_matches(const struct dhcp_assignment *c, const struct interface *iface,
                           uint32_t hash, const uint8_t *clid, uint16_t clid_len, const uint8_t *ia,
                           bool pd, uint32_t now)
{
	return c->iface == iface && c->clid_hash == hash && c->clid_len == clid_len &&
	       !memcmp(c->clid_data, clid, clid_len) && !memcmp(c->iaid, ia, 4) &&
	       !!(c->flags & OAF_DHCPV6_PD) == pd && !!(c->flags & OAF_DHCPV6_NA) == !pd &&
	       (!c->valid_until || c->valid_until > now);
}

// The client's live record of this IA: the first in the interface's list.
static struct dhcp_assignment *find_record(struct interface *iface, uint32_t hash,
                                           const uint8_t *clid, uint16_t clid_len,
                                           const uint8_t *ia, bool pd, uint32_t now)
{
	struct dhcp_assignment *found = nullptr, *c;
	if (clid_index_size && !clid_index_partial) {
		unsigned n = 0;
		for (c = *clid_bucket(hash); c; c = c->clid_next)
			if (record_matches(c, iface, hash, clid, clid_len, ia, pd, now) && !n++)
				found = c;
		if (n < 2)
			return found;
		// Several: the list's order decides, as it would without the index.
	}
	list_for_each_entry(c, &iface->ia_assignments, head)
	{
		if (record_matches(c, iface, hash, clid, clid_len, ia, pd, now))
			return c;
	}
	return nullptr;
}

ssize_t dhcpv6_ia_handle_IAs(uint8_t *buf, size_t buflen, struct interface *iface,
                             const struct sockaddr_in6 *addr, const void *data, const uint8_t *end)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	const uint8_t *msg = static_cast<const uint8_t *>(data);
	uint8_t type = msg[0];
	const uint8_t *clid = nullptr;
	uint16_t clid_len = 0;
	uint8_t mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	char hostname[256];
	bool have_hostname = false, accept_reconf = false, rapid = false;
	char clid_text[2 * DHCPV6_CLIENTID_MAX + 1] = "";

	struct dhcpv6_opt_iter it;
	uint16_t code, l;
	const uint8_t *d;
	dhcpv6_opt_begin(&it, msg + 4, end);
	while (dhcpv6_opt_next(&it, &code, &l, &d)) {
		if (code == DHCPV6_OPT_CLIENTID) {
			clid = d;
			clid_len = l;
			if (l == 14 && dhcpv6_get16(d) == 1)
				memcpy(mac, d + 8, 6);
			else if (l == 10 && dhcpv6_get16(d) == 3)
				memcpy(mac, d + 4, 6);
			if (l <= DHCPV6_CLIENTID_MAX)
				for (uint16_t i = 0; i < l; i++)
					snprintf(clid_text + 2 * i, 3, "%02x", d[i]);
		} else if (code == DHCPV6_OPT_FQDN && l >= 2 && l <= 255) {
			have_hostname = dhcpv6_fqdn_hostname(d, l, hostname, sizeof(hostname));
		} else if (code == DHCPV6_OPT_RECONF_ACCEPT) {
			accept_reconf = true;
		} else if (code == DHCPV6_OPT_RAPID_COMMIT && type == DHCPV6_MSG_SOLICIT) {
			rapid = true;
		}
	}
	if (!clid || clid_len < 1 || clid_len > DHCPV6_CLIENTID_MAX)
		return 0;
	uint32_t hash = clid_hash(clid, clid_len);
	struct lease *l_static = config_find_lease_by_duid(clid, clid_len);
	if (!l_static)
		l_static = config_find_lease_by_mac(mac);

	size_t pos = 0;
	struct dhcp_assignment *first = nullptr; // the record that sent reconfigure options
	dhcpv6_opt_begin(&it, msg + 4, end);
	while (dhcpv6_opt_next(&it, &code, &l, &d)) {
		if ((code != DHCPV6_OPT_IA_NA && code != DHCPV6_OPT_IA_PD) || l < 12)
			continue;
		bool pd = code == DHCPV6_OPT_IA_PD;
		const uint8_t *ia = d;
		size_t ialen = l;
		uint8_t reqlen = pd ? 62 : 128;
		uint32_t hint = 0;
		bool has_addr = false;
		struct dhcpv6_opt_iter sub;
		uint16_t sc, sl;
		const uint8_t *sd;
		dhcpv6_opt_begin(&sub, ia + 12, ia + ialen);
		const uint8_t *hinted = nullptr;
		while (dhcpv6_opt_next(&sub, &sc, &sl, &sd)) {
			if (!pd && sc == DHCPV6_OPT_IA_ADDR && sl >= 24)
				has_addr = true;
			else if (pd && sc == DHCPV6_OPT_IA_PREFIX && sl >= 25) {
				has_addr = true;
				if (sd[8]) {
					reqlen = sd[8] > 64 ? 64 : sd[8];
					hinted = sd + 9;
				}
			}
		}
		if (pd && hinted)
			hint = pd_hint(iface, hinted, reqlen);
		else if (!pd && l_static)
			hint = l_static->hostid;

		struct dhcp_assignment *a = find_record(iface, hash, clid, clid_len, ia, pd, now);
		if (a) {
			if (a->flags & OAF_BOUND)
				apply_routes(a, false);
			dhcpv6_reconf_stop(a);
			a->reconf_cnt = 0;
			if (l_static && a->lease != l_static) {
				dhcpv6_ia_free_assignment(a);
				a = nullptr;
			} else if (a->managed_size < 0) {
				return -1;
			}
		}

		uint16_t status = DHCPV6_STATUS_OK;
		bool write_ia = true;
		bool echo = false;
		bool found = a != nullptr;
		if (type == DHCPV6_MSG_SOLICIT || type == DHCPV6_MSG_REQUEST ||
		    (type == DHCPV6_MSG_REBIND && !a)) {
			if (!a) {
				bool allowed = (!iface->no_dynamic_dhcp || (l_static && !pd)) &&
				               (pd ? iface->dhcpv6_pd : iface->dhcpv6_na);
				if (allowed)
					a = alloc_assignment(clid_len);
				if (a) {
					a->iface = iface;
					a->clid_len = clid_len;
					memcpy(a->clid_data, clid, clid_len);
					a->clid_hash = hash;
					clid_index_add(a);
					memcpy(a->iaid, ia, 4);
					a->length = reqlen;
					a->peer = *addr;
					a->valid_until = a->preferred_until = now;
					a->flags = pd ? OAF_DHCPV6_PD : OAF_DHCPV6_NA;
					if (first)
						memcpy(a->key, first->key, 16);
					else
						telsid_urandom(a->key, 16);
					bool ok;
					if (pd && iface->dhcpv6_pd_manager[0]) {
						int r = dhcpv6_pd_manager_place(a, now);
						if (r < 0)
							return -1;
						ok = r > 0;
					} else if (pd) {
						ok = false;
						while (!(ok = place_pd(iface, a, hint)) &&
						       a->length < 64)
							a->length++;
					} else {
						ok = place_na(iface, a, hint);
					}
					if (ok && l_static) {
						a->flags |= OAF_STATIC;
						if (l_static->hostname)
							a->hostname = strdup(l_static->hostname);
						if (l_static->leasetime)
							a->leasetime = l_static->leasetime;
						a->lease = l_static;
						list_add(&a->lease_list, &l_static->assignments);
					}
					if (!ok) {
						if (a->managed_size < 0)
							return -1;
						dhcpv6_ia_free_assignment(a);
						a = nullptr;
					}
				}
			}
			if (!a || !iface->addr6_len) {
				status = pd ? DHCPV6_STATUS_NOPREFIXAVAIL
				            : DHCPV6_STATUS_NOADDRSAVAIL;
				if (a && !found && !managed(a))
					dhcpv6_ia_free_assignment(a);
				a = nullptr;
			} else if (type == DHCPV6_MSG_REQUEST &&
			           !on_link(a, iface, ia, ialen, now)) {
				status = DHCPV6_STATUS_NOTONLINK;
				if (!managed(a)) {
					dhcpv6_ia_free_assignment(a);
					a = nullptr;
				}
			}
		} else if ((type == DHCPV6_MSG_RENEW || type == DHCPV6_MSG_REBIND) && a) {
			echo = true;
		} else if (type == DHCPV6_MSG_RENEW || type == DHCPV6_MSG_RELEASE ||
		           type == DHCPV6_MSG_DECLINE) {
			if (!a) {
				status = DHCPV6_STATUS_NOBINDING;
			} else if (type == DHCPV6_MSG_RELEASE) {
				a->valid_until = now - 1;
				write_ia = false;
			} else {
				write_ia = false;
				if (!pd) {
					a->flags &=
					        ~(OAF_TENTATIVE | OAF_BOUND | OAF_BROKEN_HOSTNAME);
					if ((a->flags & OAF_STATIC) && a->lease &&
					    a->assigned == a->lease->hostid) {
						a->valid_until = now - 1;
					} else {
						clid_index_del(a);
						memset(a->clid_data, 0, a->clid_len);
						a->clid_hash = clid_hash(a->clid_data, a->clid_len);
						clid_index_add(a);
						a->valid_until = now + 3600;
					}
				} else if (a->flags & OAF_BOUND) {
					apply_routes(a, true);
				}
			}
		} else if (type == DHCPV6_MSG_CONFIRM) {
			if (!has_addr)
				return 0;
			if (!on_link(a, iface, ia, ialen, now)) {
				if (buflen - pos >= 6) {
					dhcpv6_put16(buf + pos, DHCPV6_OPT_STATUS);
					dhcpv6_put16(buf + pos + 2, 2);
					dhcpv6_put16(buf + pos + 4, DHCPV6_STATUS_NOTONLINK);
					pos += 6;
				}
				if (a && (a->flags & OAF_BOUND))
					apply_routes(a, true);
				dhcpv6_ia_write_statefile();
				return static_cast<ssize_t>(pos);
			}
			if (!a || !(a->flags & OAF_BOUND))
				return 0;
			// The binding stays as it is, routes included.
			apply_routes(a, true);
			write_ia = false;
		} else {
			write_ia = false;
		}

		if (write_ia) {
			bool ok_record = status == DHCPV6_STATUS_OK && a;
			if (ok_record && accept_reconf && type != DHCPV6_MSG_REBIND) {
				if (!first) {
					first = a;
					if (buflen - pos >= 4) {
						dhcpv6_put16(buf + pos, DHCPV6_OPT_RECONF_ACCEPT);
						dhcpv6_put16(buf + pos + 2, 0);
						pos += 4;
					}
					if (type == DHCPV6_MSG_REQUEST && buflen - pos >= 32) {
						dhcpv6_put_reconf_auth(buf + pos, 1, a->key);
						pos += 32;
					}
				} else {
					memcpy(a->key, first->key, 16);
				}
			}
			pos += build_ia(buf + pos, buflen - pos, status, code, ia, ialen,
			                ok_record ? a : nullptr, echo, now);
			if (ok_record) {
				if (type == DHCPV6_MSG_SOLICIT && !rapid) {
					a->flags |= OAF_TENTATIVE;
					a->flags &= ~OAF_BOUND;
					a->valid_until = now + 60;
				} else if (echo) {
					a->flags |= OAF_BOUND;
					apply_routes(a, true);
				} else {
					commit(a, have_hostname ? hostname : nullptr,
					       accept_reconf);
				}
			}
		}
		if (a)
			dhcpv6_lease_touch(a);
		if (telsid_logs(LOG_INFO)) {
			char addrs[512];
			append_addrs_text(status == DHCPV6_STATUS_OK ? a : nullptr, addrs,
			                  sizeof(addrs));
			syslog(LOG_INFO, "DHCPV6 %s %s from %s on %s: %s %s", msg_name(type),
			       pd ? "IA_PD" : "IA_NA", clid_text, iface->name, status_text(status),
			       addrs);
		}
	}
	if ((type == DHCPV6_MSG_CONFIRM || type == DHCPV6_MSG_RELEASE ||
	     type == DHCPV6_MSG_DECLINE) &&
	    buflen - pos >= 6) {
		dhcpv6_put16(buf + pos, DHCPV6_OPT_STATUS);
		dhcpv6_put16(buf + pos + 2, 2);
		dhcpv6_put16(buf + pos + 4, DHCPV6_STATUS_OK);
		pos += 6;
	}
	dhcpv6_ia_write_statefile();
	return static_cast<ssize_t>(pos);
}

void dhcpv6_ia_expire(void)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->dhcpv6 != MODE_SERVER)
			continue;
		struct dhcp_assignment *a, *n;
		list_for_each_entry_safe(a, n, &iface->ia_assignments, head)
		{
			if (a->clid_len && a->valid_until && a->valid_until < now)
				dhcpv6_ia_free_assignment(a);
		}
	}
}

static void expiry_cb(struct sloop_timeout *t)
{
	dhcpv6_ia_expire();
	sloop_timeout_set(t, 1000);
}

void dhcpv6_ia_lease_changed(struct lease *l, const char *old_hostname, uint32_t old_hostid,
                             uint32_t old_leasetime)
{
	struct dhcp_assignment *a, *n;
	list_for_each_entry_safe(a, n, &l->assignments, lease_list)
	{
		a->lease = l;
		dhcpv6_lease_touch(a);
		if (l->hostid != old_hostid) {
			dhcpv6_ia_free_assignment(a);
			continue;
		}
		bool same = (!old_hostname && !l->hostname) ||
		            (old_hostname && l->hostname && !strcmp(old_hostname, l->hostname));
		if (!same) {
			free(a->hostname);
			a->hostname = l->hostname ? strdup(l->hostname) : nullptr;
		}
		if (l->leasetime != old_leasetime)
			a->leasetime = l->leasetime;
	}
}

void dhcpv6_ia_lease_removed(struct lease *l)
{
	while (!list_empty(&l->assignments))
		dhcpv6_ia_free_assignment(
		        list_first_entry(&l->assignments, struct dhcp_assignment, lease_list));
}

void dhcpv6_ia_addrlist_changed(struct interface *iface, const struct telsid_ipaddr *old,
                                size_t old_len)
{
	if (iface->dhcpv6 != MODE_SERVER || list_empty(&iface->ia_assignments))
		return;
	uint32_t now = static_cast<uint32_t>(telsid_time());
	struct dhcp_assignment *a, *n;
	if (!(iface->ra_flags & 0x80)) {
		list_for_each_entry(a, &iface->ia_assignments, head)
		{
			if ((a->flags & OAF_BOUND) && (a->flags & OAF_DHCPV6_PD) && !managed(a))
				dhcpv6_ia_apply_routes(a, old, old_len, false);
		}
	}
	update_border(iface);
	dhcpv6_lease_touch_all();
	struct dhcp_assignment *border = dhcpv6_ia_border(iface);
	struct list_head reassign;
	INIT_LIST_HEAD(&reassign);
	list_for_each_entry_safe(a, n, &iface->ia_assignments, head)
	{
		if (!(a->flags & OAF_DHCPV6_PD) || !a->clid_len ||
		    (a->valid_until && a->valid_until <= now) || managed(a))
			continue;
		if (a->assigned >= border->assigned) {
			order_erase(a);
			list_move_tail(&a->head, &reassign);
		} else if (a->flags & OAF_BOUND) {
			apply_routes(a, true);
		}
		if (a->accept_reconf && a->reconf_cnt == 0) {
			dhcpv6_reconf_start(a);
			struct dhcp_assignment *c;
			list_for_each_entry(c, &iface->ia_assignments, head)
			{
				if (c != a && c->clid_len == a->clid_len &&
				    !memcmp(c->clid_data, a->clid_data, a->clid_len))
					c->reconf_cnt = INT32_MAX;
			}
		}
	}
	while (!list_empty(&reassign)) {
		a = list_first_entry(&reassign, struct dhcp_assignment, head);
		list_del_init(&a->head);
		if (!place_pd(iface, a, a->assigned)) {
			list_add(&a->head, &reassign); // for the unlink in the free
			dhcpv6_ia_free_assignment(a);
		}
	}
	dhcpv6_ia_write_statefile();
}

static void handle_netevent(unsigned long event, struct netevent_handler_info *info)
{
	if (event == NETEV_ADDR6LIST_CHANGE && info->iface)
		dhcpv6_ia_addrlist_changed(info->iface, info->addrs_old.addrs, info->addrs_old.len);
}

int dhcpv6_ia_init(void)
{
	expiry_timer.cb = expiry_cb;
	sloop_timeout_set(&expiry_timer, 1000);
	netevent.cb = handle_netevent;
	netlink_add_netevent_handler(&netevent);
	return 0;
}
