// The bus side: following network.interface (lookup, subscription, dumps)
// and reading its per-interface data.
#include "telsid.h"

#include "dhcp_object.h"

#include <cstdlib>
#include <cstring>
#include <libvesk.h>

static struct vesk_context *vesk;
static struct vesk_auto_connect bus;
static struct vesk_request req_dump;
static bool req_dump_pending;
static struct blob_attr *dump; // the kept copy of the `interface` array
static uint32_t objid;

enum {
	IFACE_INTERFACE,
	IFACE_IFNAME,
	IFACE_UP,
	IFACE_DATA,
	IFACE_PREFIX,
	IFACE_ADDRESS,
	IFACE_MAX
};
static const struct blobval_policy iface_attrs[IFACE_MAX] = {
        {"interface", BLOBVAL_TYPE_STRING},  {"l3_device", BLOBVAL_TYPE_STRING},
        {"up", BLOBVAL_TYPE_BOOL},           {"data", BLOBVAL_TYPE_TABLE},
        {"ipv6-prefix", BLOBVAL_TYPE_ARRAY}, {"ipv6-address", BLOBVAL_TYPE_ARRAY},
};

static void handle_dump(struct vesk_request *, int, struct blob_attr *msg)
{
	static const blobval_policy p = {"interface", BLOBVAL_TYPE_ARRAY};
	blob_attr *tb;
	blobval_parse(&p, 1, &tb, blob_data(msg), blob_len(msg));
	if (!tb)
		return;
	free(dump);
	dump = static_cast<blob_attr *>(malloc(blob_pad_len(tb)));
	if (dump)
		memcpy(dump, tb, blob_pad_len(tb));
	telsid_reload();
}

static void dump_complete(struct vesk_request *, int)
{
	req_dump_pending = false;
}

static void update_varnid(bool subscribe);

static void request_dump(void)
{
	if (req_dump_pending) {
		vesk_abort_request(vesk, &req_dump);
		req_dump_pending = false;
	}
	blob_buf b = {};
	blob_buf_init(&b, 0);
	if (!vesk_invoke_async(vesk, objid, "dump", b.head, &req_dump)) {
		req_dump.data_cb = handle_dump;
		req_dump.complete_cb = dump_complete;
		req_dump_pending = true;
		vesk_complete_request_async(vesk, &req_dump);
	}
	blob_buf_free(&b);
}

static int handle_update(struct vesk_context *, struct vesk_object *, struct vesk_request_data *,
                         const char *, struct blob_attr *msg)
{
	blob_attr *tb[IFACE_MAX];
	blobval_parse(iface_attrs, IFACE_MAX, tb, blob_data(msg), blob_len(msg));
	const char *name = tb[IFACE_INTERFACE] ? blobval_get_string(tb[IFACE_INTERFACE]) : nullptr;
	struct interface *iface = name ? avl_find_element(&interfaces, name, iface, avl) : nullptr;
	if (iface && iface->ignore)
		return VESK_STATUS_OK;
	update_varnid(false);
	return VESK_STATUS_OK;
}

static struct vesk_subscriber varnid_sub = {};

static void update_varnid(bool subscribe)
{
	if (subscribe)
		vesk_subscribe(vesk, &varnid_sub, objid);
	request_dump();
}

static void handle_event(struct vesk_context *, struct vesk_event_handler *, const char *,
                         struct blob_attr *msg)
{
	static const blobval_policy p[2] = {{"id", BLOBVAL_TYPE_INT32},
	                                    {"path", BLOBVAL_TYPE_STRING}};
	blob_attr *tb[2];
	blobval_parse(p, 2, tb, blob_data(msg), blob_len(msg));
	if (!tb[0] || !tb[1] || strcmp(blobval_get_string(tb[1]), "network.interface"))
		return;
	objid = blobval_get_u32(tb[0]);
	update_varnid(true);
}

static struct vesk_event_handler event_handler = {};

static void lookup_varnid(void)
{
	uint32_t id;
	if (!vesk_lookup_id(vesk, "network.interface", &id)) {
		objid = id;
		update_varnid(true);
	}
}

static void bus_connected(struct vesk_auto_connect *, bool first)
{
	// The library renews objects, subscribers and event handlers; the
	// subscription by id and the dump are ours to renew.
	if (first)
		return;
	req_dump_pending = false;
	lookup_varnid();
}

void vesk_register_dhcp_object(void)
{
	dhcp_object_add(vesk);
}

int vesk_init(void)
{
	vesk = vesk_connect(nullptr);
	if (!vesk) {
		syslog(LOG_ERR, "Unable to connect to vesk: %m");
		return -1;
	}
	varnid_sub.cb = handle_update;
	vesk_register_subscriber(vesk, &varnid_sub);
	vesk_add_sloop(vesk);
	vesk_register_dhcp_object();
	event_handler.cb = handle_event;
	vesk_register_event_handler(vesk, &event_handler, "vesk.object.add");
	bus.ctx = vesk;
	bus.connected = bus_connected;
	vesk_auto_connect_start(&bus);
	lookup_varnid();
	return 0;
}

static blob_attr *find_entry(const char *name, const char *ifname, blob_attr **tb)
{
	blob_attr *cur;
	size_t rem;
	if (!dump)
		return nullptr;
	blobval_for_each_attr(cur, dump, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_TABLE)
			continue;
		blobval_parse(iface_attrs, IFACE_MAX, tb, blobval_data(cur), blobval_len(cur));
		if (!tb[IFACE_INTERFACE] || strcmp(blobval_get_string(tb[IFACE_INTERFACE]), name))
			continue;
		if (ifname &&
		    (!tb[IFACE_IFNAME] || strcmp(blobval_get_string(tb[IFACE_IFNAME]), ifname)))
			continue;
		return cur;
	}
	return nullptr;
}

const char *vesk_get_ifname(const char *name)
{
	blob_attr *tb[IFACE_MAX];
	if (!find_entry(name, nullptr, tb))
		return nullptr;
	return tb[IFACE_IFNAME] ? blobval_get_string(tb[IFACE_IFNAME]) : nullptr;
}

bool vesk_has_prefix(const char *name, const char *ifname)
{
	blob_attr *tb[IFACE_MAX];
	if (!ifname || !find_entry(name, ifname, tb) || !tb[IFACE_PREFIX])
		return false;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, tb[IFACE_PREFIX], rem) return true;
	return false;
}

static bool upstream_has(const struct interface *iface, const char *name)
{
	for (size_t off = 0; off < iface->upstream_len;) {
		const char *s = iface->upstream + off;
		if (!strcmp(s, name))
			return true;
		off += strlen(s) + 1;
	}
	return false;
}

void vesk_apply_network(void)
{
	blob_attr *cur;
	size_t rem;
	if (!dump)
		return;
	blobval_for_each_attr(cur, dump, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_TABLE)
			continue;
		blob_attr *tb[IFACE_MAX];
		blobval_parse(iface_attrs, IFACE_MAX, tb, blobval_data(cur), blobval_len(cur));
		if (!tb[IFACE_INTERFACE] || !tb[IFACE_DATA])
			continue;
		const char *name = blobval_get_string(tb[IFACE_INTERFACE]);
		bool matched = false;
		struct interface *c, *tmp;
		avl_for_each_element_safe(&interfaces, c, avl, tmp)
		{
			if (strcmp(c->name, name) && !upstream_has(c, name))
				continue;
			if (!strcmp(c->name, name))
				matched = true;
			if (c->ignore)
				continue;
			config_parse_interface(blobval_data(tb[IFACE_DATA]),
			                       blobval_len(tb[IFACE_DATA]), c->name, false);
		}
		if (!matched)
			config_parse_interface(blobval_data(tb[IFACE_DATA]),
			                       blobval_len(tb[IFACE_DATA]), name, false);
	}
}
