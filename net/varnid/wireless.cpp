// Radios of the `wireless` package, brought up and down by their driver
// handlers: the radios, their bridges and the up, down and reconf calls.
#include "wireless_radio.h"

#include "interface.h"

std::map<std::string, std::unique_ptr<wl_radio>> wl_radios;

wl_radio *wl_find_radio(const std::string &name)
{
	auto it = wl_radios.find(name);
	return it == wl_radios.end() ? nullptr : it->second.get();
}

void wl_join_bridge(wl_iface &w)
{
	if (w.ifname.empty())
		return;
	device *br = wl_network_bridge(w);
	if (!br) {
		w.bridge.clear();
		return;
	}
	w.bridge = br->name;
	bridge_member_attach(*br, w.ifname, true);
}

void wl_leave_bridges(wl_radio &r)
{
	for (wl_iface &w : r.ifaces) {
		if (!w.bridge.empty() && !w.ifname.empty())
			if (device *br = device_find(w.bridge))
				bridge_member_detach(*br, w.ifname);
		w.bridge.clear();
		w.ifname.clear();
		w.data.reset();
		for (auto &v : w.vlans)
			v.data.reset();
	}
}

int wireless_up(const char *device)
{
	return wl_for_radios(device, [](wl_radio &r) {
		r.autostart = true;
		r.retry = wl_default_retry;
		r.retry_setup_failed = false;
		if (r.disabled)
			return;
		if (r.state == WL_DOWN)
			wl_start_setup(r);
		else if (r.state == WL_TEARDOWN)
			r.restart = true;
	});
}

int wireless_down(const char *device)
{
	return wl_for_radios(device, [](wl_radio &r) {
		r.autostart = false;
		r.restart = false;
		wl_start_teardown(r, false);
	});
}

int wireless_reconf(const char *device)
{
	return wl_for_radios(device, [](wl_radio &r) {
		if (r.disabled || !r.autostart)
			return;
		if (r.state == WL_DOWN)
			wl_start_setup(r);
		else if (r.state == WL_UP) {
			// Set up again in place: the handler keeps what did not change.
			r.state = WL_SETUP;
			r.got_up = false;
			wl_queue_job(r, true);
		}
	});
}
