// The JSON a driver handler gets for one radio: the declared options of the
// radio and of each interface, vlan and station (booleans as 1 or 0, as the
// handlers' shell reads them), the bridges, and the data reported before.
#include "interface.h"
#include "proto_notify.h"
#include "wireless_radio.h"

#include <libsarn/blobval_json.h>

namespace
{

void add_config(blob_buf *b, const char *name, const option_list *list, blob_attr *config)
{
	void *t = blobval_open_table(b, name);
	if (list)
		proto_convert_config(b, list->policy, config);
	blobval_close_table(b, t);
}

void add_data(blob_buf *b, blob_attr *data)
{
	void *t = blobval_open_table(b, "data");
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, data, rem) blobval_add_blob(b, cur);
	blobval_close_table(b, t);
}

void add_subs(blob_buf *b, const char *name, const option_list *list, std::vector<wl_sub> &subs)
{
	void *v = blobval_open_table(b, name);
	for (wl_sub &s : subs) {
		void *e = blobval_open_table(b, s.section.c_str());
		add_config(b, "config", list, s.config.get());
		blobval_close_table(b, e);
	}
	blobval_close_table(b, v);
}

} // namespace

device *wl_network_bridge(const wl_iface &w)
{
	for (const std::string &net : blob_strings(blob_member(w.config.get(), "network"))) {
		interface *i = interface_find(net);
		if (i && i->main_dev.dev && i->main_dev.dev->type->bridge)
			return i->main_dev.dev;
	}
	return nullptr;
}

std::string wl_setup_message(wl_radio &r)
{
	wl_driver *d = wl_driver_of(r);
	blob_buf b{};
	blob_buf_init(&b, 0);
	add_config(&b, "config", d ? &d->device : nullptr, r.config.get());
	void *ifs = blobval_open_table(&b, "interfaces");
	for (wl_iface &w : r.ifaces) {
		void *t = blobval_open_table(&b, w.section.c_str());
		add_config(&b, "config", d ? &d->iface : nullptr, w.config.get());
		if (device *br = wl_network_bridge(w)) {
			blobval_add_string(&b, "bridge", br->name.c_str());
			blobval_add_string(&b, "bridge-ifname", br->name.c_str());
			blob_attr *m = blob_member(br->config.get(), "multicast_to_unicast");
			if (m)
				blobval_add_bool(&b, "multicast_to_unicast",
				                 blobval_bool_or(m, true));
		}
		add_subs(&b, "vlans", d ? &d->vlan : nullptr, w.vlans);
		add_subs(&b, "stas", d ? &d->station : nullptr, w.stas);
		add_data(&b, w.data.get());
		blobval_close_table(&b, t);
	}
	blobval_close_table(&b, ifs);
	add_data(&b, r.data.get());
	char *s = blobval_json_format(b.head, true, -1);
	std::string out = s ? s : "{}";
	free(s);
	blob_buf_free(&b);
	return out;
}
