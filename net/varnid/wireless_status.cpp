// network.wireless status: each radio's state, configuration and interfaces.
#include "proto_notify.h"
#include "wireless_radio.h"

namespace
{

// The declared options converted to their types; all of the section when
// there is no handler for it.
void add_config(blob_buf *b, const char *name, blob_attr *config, const option_list *list)
{
	void *t = blobval_open_table(b, name);
	if (list)
		proto_convert_config(b, list->policy, config);
	else {
		blob_attr *cur;
		size_t rem;
		blobval_for_each_attr(cur, config, rem) blobval_add_blob(b, cur);
	}
	blobval_close_table(b, t);
}

void add_sub(blob_buf *b, wl_sub &s, const option_list *list, bool with_ifname)
{
	void *e = blobval_open_table(b, nullptr);
	blobval_add_string(b, "section", s.section.c_str());
	if (with_ifname) {
		std::string ifn = blob_string(blob_member(s.data.get(), "ifname"));
		if (!ifn.empty())
			blobval_add_string(b, "ifname", ifn.c_str());
	}
	add_config(b, "config", s.config.get(), list);
	blobval_close_table(b, e);
}

void radio_status(blob_buf *b, wl_radio &r)
{
	wl_driver *d = wl_driver_of(r);
	void *t = blobval_open_table(b, r.name.c_str());
	blobval_add_bool(b, "up", r.state == WL_UP);
	blobval_add_bool(b, "pending", r.state == WL_SETUP || r.state == WL_TEARDOWN);
	blobval_add_bool(b, "autostart", r.autostart);
	blobval_add_bool(b, "disabled", r.disabled);
	blobval_add_bool(b, "retry_setup_failed", r.retry_setup_failed);
	add_config(b, "config", r.config.get(), d ? &d->device : nullptr);
	void *a = blobval_open_array(b, "interfaces");
	for (wl_iface &w : r.ifaces) {
		void *e = blobval_open_table(b, nullptr);
		blobval_add_string(b, "section", w.section.c_str());
		if (!w.ifname.empty())
			blobval_add_string(b, "ifname", w.ifname.c_str());
		add_config(b, "config", w.config.get(), d ? &d->iface : nullptr);
		void *v = blobval_open_array(b, "vlans");
		for (wl_sub &s : w.vlans)
			add_sub(b, s, d ? &d->vlan : nullptr, true);
		blobval_close_array(b, v);
		void *st = blobval_open_array(b, "stations");
		for (wl_sub &s : w.stas)
			add_sub(b, s, d ? &d->station : nullptr, false);
		blobval_close_array(b, st);
		blobval_close_table(b, e);
	}
	blobval_close_array(b, a);
	blobval_close_table(b, t);
}

} // namespace

int wireless_status(blob_buf *b, const char *device)
{
	return wl_for_radios(device, [b](wl_radio &r) { radio_status(b, r); });
}
