// The radios of the `wireless` package as the daemon keeps them, shared by
// the parts of the wireless code (driver handlers, job queue, processes,
// configuration, status and notifications).
#pragma once

#include "wireless.h"

#include <libvesk.h>

#include <sys/types.h>

struct device;

struct option_list {
	std::vector<std::string> names;
	std::vector<blobval_policy> policy;
};

// A driver handler and the options it declared.
struct wl_driver {
	std::string name, script;
	option_list device, iface, vlan, station;
};

// A wifi-vlan or wifi-station section of an interface.
struct wl_sub {
	std::string section;
	blob_ptr config;
	blob_ptr data;
};

struct wl_iface {
	std::string section;
	blob_ptr config;
	blob_ptr data;
	std::string ifname;
	std::string bridge; // the bridge it joined
	std::vector<wl_sub> vlans, stas;
};

// A process the handler left running for the radio.
struct wl_process {
	pid_t pid;
	std::string exe;
	bool required, keep;
};

enum wl_state { WL_DOWN, WL_SETUP, WL_UP, WL_TEARDOWN };

struct wl_radio {
	std::string name;
	std::string driver;
	blob_ptr config;
	bool disabled = false;
	bool autostart = true;
	bool retry_setup_failed = false;
	wl_state state = WL_DOWN;
	bool got_up = false;
	int retry = 3;
	blob_ptr data;
	std::vector<wl_iface> ifaces;
	std::vector<wl_process> procs;
	bool restart = false; // set up again after the teardown
};

constexpr int wl_default_retry = 3;

extern std::map<std::string, std::unique_ptr<wl_radio>> wl_radios;
wl_radio *wl_find_radio(const std::string &name);

// Driver handlers (wireless_driver.cpp).
wl_driver *wl_driver_of(const wl_radio &r);

// The JSON argument of a setup or teardown run (wireless_message.cpp).
std::string wl_setup_message(wl_radio &r);
// The bridge of the first network of the interface, or nullptr.
device *wl_network_bridge(const wl_iface &w);

// One handler run at a time (wireless_jobs.cpp).
void wl_start_setup(wl_radio &r);
void wl_start_teardown(wl_radio &r, bool restart);
void wl_queue_job(wl_radio &r, bool setup);
// A setup that did not end with "up", or a required process that died.
void wl_setup_failed(wl_radio &r);
// The radio whose handler runs now ("" when none).
const std::string &wl_running_radio();

// Processes of the radios (wireless_process.cpp).
void wl_add_process(wl_radio &r, pid_t pid, const std::string &exe, bool required, bool keep);
// Signals the processes (all, or those not kept) and forgets them.
void wl_kill_processes(wl_radio &r, int sig, bool all);

// Bridges (wireless.cpp).
void wl_join_bridge(wl_iface &w);
void wl_leave_bridges(wl_radio &r);

// Calls `f` for the named radio, or for every radio when `device` is nullptr.
template <class F> int wl_for_radios(const char *device, F f)
{
	if (device) {
		wl_radio *r = wl_find_radio(device);
		if (!r)
			return VESK_STATUS_NOT_FOUND;
		f(*r);
		return VESK_STATUS_OK;
	}
	for (auto &[n, r] : wl_radios)
		f(*r);
	return VESK_STATUS_OK;
}
