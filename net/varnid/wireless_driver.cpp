// Wireless driver handlers: /lib/varnid/wireless/<driver>.sh, asked once at
// start for the options each kind of section carries:
//   <script> '' dump
#include "proto_notify.h"
#include "wireless_radio.h"

#include <libsarn/slog.h>

namespace
{

std::map<std::string, std::unique_ptr<wl_driver>> drivers;

void load_driver(const std::string &script)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (!handler_describe(script, "Wireless", &b)) {
		blob_buf_free(&b);
		return;
	}
	auto d = std::make_unique<wl_driver>();
	d->name = blob_string(blob_member(b.head, "name"));
	d->script = script;
	proto_parse_option_list(blob_member(b.head, "device"), d->device.names, d->device.policy);
	proto_parse_option_list(blob_member(b.head, "iface"), d->iface.names, d->iface.policy);
	proto_parse_option_list(blob_member(b.head, "vlan"), d->vlan.names, d->vlan.policy);
	proto_parse_option_list(blob_member(b.head, "station"), d->station.names,
	                        d->station.policy);
	blob_buf_free(&b);
	if (d->name.empty() || d->name.find('/') != std::string::npos)
		return;
	drivers[d->name] = std::move(d);
}

} // namespace

wl_driver *wl_driver_of(const wl_radio &r)
{
	auto it = drivers.find(r.driver);
	return it == drivers.end() ? nullptr : it->second.get();
}

void wireless_init()
{
	for (auto &s : handler_scripts(paths.lib_dir + "/wireless"))
		load_driver(s);
}

int wireless_get_validate(blob_buf *b, const char *device)
{
	return wl_for_radios(device, [b](wl_radio &r) {
		wl_driver *d = wl_driver_of(r);
		void *t = blobval_open_table(b, r.name.c_str());
		static const char *kinds[] = {"device", "iface", "vlan", "station"};
		for (int k = 0; k < 4 && d; k++) {
			const option_list &l = k == 0   ? d->device
			                       : k == 1 ? d->iface
			                       : k == 2 ? d->vlan
			                                : d->station;
			void *o = blobval_open_table(b, kinds[k]);
			for (auto &p : l.policy) {
				std::string n = p.name;
				std::string dt = n.find(':') != std::string::npos
				                         ? n.substr(n.find(':') + 1)
				                         : "";
				n = n.substr(0, n.find(':'));
				blobval_add_string(b, n.c_str(), dt.c_str());
			}
			blobval_close_table(b, o);
		}
		blobval_close_table(b, t);
	});
}
