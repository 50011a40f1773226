// Logical interfaces: a protocol over a device, with the state the bus and
// the hotplug scripts see.
#pragma once

#include "device.h"
#include "interface_ip.h"

#include <libvesk.h>

#include <ctime>

struct interface;

// The bus object network.interface.<name> of one interface.
struct interface_object {
	vesk_object obj{};
	std::string path;
	interface *iface = nullptr;
};

enum iface_state {
	IFS_DOWN,
	IFS_SETUP,
	IFS_UP,
	IFS_TEARDOWN,
};

// What a protocol tells its interface.
enum proto_event {
	IFPEV_UP,
	IFPEV_DOWN,
	IFPEV_LINK_LOST,
	IFPEV_RENEW,
};

struct proto_handler;

// One running protocol of an interface; owned by the interface.
struct proto_state {
	virtual ~proto_state() = default;
	interface *iface = nullptr;
	// setup / teardown (force: the interface goes away, be quick) / renew.
	virtual int setup() = 0;
	virtual int teardown(bool force) = 0;
	virtual int renew()
	{
		return 0;
	}
	// A notify_proto message from the handler; returns a bus status.
	virtual int notify(blob_attr *msg)
	{
		return VESK_STATUS_NOT_SUPPORTED;
	}
};

struct proto_handler {
	std::string name;
	bool no_device = false;
	bool no_proto_task = false;
	bool available_default = true;
	bool force_link_default = false;
	bool builtin = false;
	std::string script;                    // shell handlers
	std::vector<blobval_policy> config;    // declared options
	std::vector<std::string> config_names; // storage of the policy names
	std::function<std::unique_ptr<proto_state>(interface &)> attach;
};

void proto_register(std::unique_ptr<proto_handler> h);
proto_handler *proto_find(const std::string &name);
void proto_shell_init();
void proto_static_init();
std::vector<proto_handler *> proto_list();

struct hotplug_flags {
	bool addresses = false, routes = false, prefixes = false, data = false;
	bool dns = false; // no variable of its own: the event itself tells
	bool any() const
	{
		return addresses || routes || prefixes || data || dns;
	}
};

struct interface {
	std::string name;
	blob_ptr config; // the section as converted (all options)
	std::string proto_name;
	proto_handler *handler = nullptr;
	std::unique_ptr<proto_state> proto;
	iface_state state = IFS_DOWN;
	bool autostart = true;
	bool config_autostart = true;
	bool available = false;
	bool dynamic = false;
	bool force_link = false;
	bool link_up = false;
	bool restart_blocked = false;
	bool pending_restart = false;
	bool removed = false;
	bool peerdns = true;
	bool defaultroute = true;
	bool delegation = true;
	int metric = 0;
	int dns_metric = 0;
	int ip6assign = 0;
	std::string ip6hint;
	std::string parent;      // dynamic sub-interfaces
	std::string device_name; // the configured device
	std::string l3_device;   // set while up
	std::string zone;        // from the configuration
	time_t start_time = 0;
	device_user main_dev;
	device_user l3_dev;
	ip_settings config_ip;                 // from the configuration (dns, dns_search)
	ip_settings proto_ip;                  // from the protocol
	ip_settings applied;                   // what is in the kernel now
	ip_settings inactive;                  // reported by the protocol but left unused
	std::vector<ip_prefix> assignments;    // prefixes given to this interface
	std::vector<std::string> assign_addrs; // the address set from each assignment
	blob_ptr data;                         // proto data: {...}
	std::vector<std::string> errors;
	std::vector<std::pair<std::string, std::string>> host_deps;
	std::unique_ptr<interface_object> object;
	hotplug_flags pending_update;
};

interface *interface_find(const std::string &name);
std::vector<interface *> interface_list();
interface *interface_create(const std::string &name, blob_attr *config, bool dynamic);
void interface_set_config(interface &iface, blob_attr *config);
void interface_remove(interface &iface);
void interface_set_up(interface &iface);
void interface_set_down(interface &iface);
// The protocol gave up: down, then started again unless restarts are blocked.
void interface_proto_failed(interface &iface);
void interface_restart(interface &iface);
void interface_renew(interface &iface);
void interface_proto_event(interface &iface, proto_event ev);
void interface_set_available(interface &iface, bool available);
// A protocol update: replace the protocol's settings; keep: only add.
void interface_update_ip(interface &iface, ip_settings &&ip, blob_ptr data, bool keep);
void interface_set_l3_device(interface &iface, const std::string &ifname);
void interface_add_error(interface &iface, const std::vector<std::string> &codes);
void interface_dump_status(blob_buf *b, interface &iface);
void interface_dump_all(blob_buf *b);
void interface_ip_apply(interface &iface, bool up);
void interface_ip_flush(interface &iface);
void interface_free_removed();
// Prefix delegation: recompute the assignments of every interface.
void interface_update_assignments(interface *quiet = nullptr);
std::string ula_prefix_get();
void ula_prefix_set(const std::string &value);

// Events towards the hotplug scripts and the bus (events.cpp).
void interface_event(interface &iface, const char *action, hotplug_flags flags = {});
// Drops the hotplug calls not made yet (the daemon stops).
void interface_events_drop();
void interface_notify(interface &iface, const char *type);

// The resolver file (resolv.cpp).
void resolv_write();

// Configuration (config.cpp).
int config_reload();
// The `route` and `route6` sections of an interface into its settings.
void interface_config_routes(interface &iface);
blob_attr *config_wireless_package();

// Bus objects (vesk_objects.cpp).
int vesk_objects_init();
void interface_object_add(interface &iface);
void interface_object_remove(interface &iface);
