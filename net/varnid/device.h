// Network devices: kernel links the daemon configures, and their users.
#pragma once

#include "varnid.h"

enum dev_event {
	DEV_EVENT_ADD,       // the device exists
	DEV_EVENT_REMOVE,    // the device is gone
	DEV_EVENT_UP,        // brought up by us
	DEV_EVENT_DOWN,      // taken down by us
	DEV_EVENT_LINK_UP,   // carrier
	DEV_EVENT_LINK_DOWN, // no carrier
	DEV_EVENT_TOPO,      // bridge members changed
};

struct device;

// Someone who follows a device: an interface, a bridge for its ports.
struct device_user {
	device *dev = nullptr;
	bool claimed = false;
	bool hotplug = false; // added at run time (wireless), not from configuration
	std::function<void(device_user &, dev_event)> cb;
};

struct device_type {
	const char *name;
	bool bridge;
	// Make the device exist / be up in the kernel (or undo it).
	int (*set_state)(device &dev, bool up);
	// Apply a new `device` section (nullptr: none).
	void (*config)(device &dev);
	// Members added and removed at run time (wireless interfaces).
	int (*hotplug_add)(device &dev, device &member);
	int (*hotplug_del)(device &dev, device &member);
};

extern const device_type simple_device_type;
extern const device_type bridge_device_type;

struct bridge_member {
	device_user user;
	bool added = false; // in the kernel bridge
	bool hotplug = false;
};

struct device {
	std::string name;
	const device_type *type = &simple_device_type;
	blob_ptr config; // the device section, when there is one
	bool present = false;
	bool link_active = false;
	bool active = false;  // brought up by us
	bool created = false; // made by us (bridges)
	bool config_pending = false;
	int claims = 0;
	bool defer_free = false;
	int ifindex = 0;
	std::vector<device_user *> users;
	// bridges
	std::vector<std::unique_ptr<bridge_member>> members;
};

device *device_get(const std::string &name, bool create);
device *device_find(const std::string &name);
void device_add_user(device_user &u, device *dev);
void device_remove_user(device_user &u);
int device_claim(device_user &u);
void device_release(device_user &u);
void device_set_present(device &dev, bool present);
void device_set_link(device &dev, bool up);
void device_broadcast(device &dev, dev_event ev);
// A `device` section of the network package (by its `name`).
void device_apply_config(const std::string &name, blob_attr *config);
// Forget sections that are no longer configured.
void device_config_begin();
void device_config_end();
void device_kernel_event(const link_event &ev);
void device_dump_status(blob_buf *b, device &dev);
void device_dump_all(blob_buf *b);
std::vector<std::string> device_names();
void bridge_member_attach(device &bridge, const std::string &port, bool hotplug);
void bridge_member_detach(device &bridge, const std::string &port);
void device_free_unused();
