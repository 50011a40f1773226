// Device records: one per kernel link the daemon knows of, shared by the
// interfaces and bridges that use it, brought up while anyone claims it.
#include "device.h"

#include <libsarn/ifname.h>
#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <net/if.h>

#ifndef IFF_LOWER_UP
#define IFF_LOWER_UP 0x10000
#endif

namespace
{

std::map<std::string, std::unique_ptr<device>> devices;
// Device sections seen by the reload in progress.
std::vector<std::string> config_seen;

int simple_set_state(device &dev, bool up)
{
	if (up && !system_if_exists(dev.name.c_str()))
		return -ENODEV;
	return system_if_up(dev.name.c_str(), up);
}

void simple_config(device &dev)
{
	blob_attr *mtu = blob_member(dev.config.get(), "mtu");
	if (mtu && dev.present)
		system_set_mtu(dev.name.c_str(), blobval_int_or(mtu, 0));
	std::string mac = blob_string(blob_member(dev.config.get(), "macaddr"));
	if (!mac.empty() && dev.present)
		system_set_macaddr(dev.name.c_str(), mac.c_str());
}

} // namespace

const device_type simple_device_type = {
        .name = "Network device",
        .bridge = false,
        .set_state = simple_set_state,
        .config = simple_config,
        .hotplug_add = nullptr,
        .hotplug_del = nullptr,
};

device *device_find(const std::string &name)
{
	auto it = devices.find(name);
	return it == devices.end() ? nullptr : it->second.get();
}

device *device_get(const std::string &name, bool create)
{
	if (device *dev = device_find(name))
		return dev;
	if (!create || !ifname_valid(name.c_str()))
		return nullptr;
	auto dev = std::make_unique<device>();
	dev->name = name;
	link_state ls = system_link_state(name.c_str());
	dev->present = ls.exists;
	dev->link_active = ls.exists && ls.carrier;
	dev->ifindex = ls.exists ? system_if_index(name.c_str()) : 0;
	device *raw = dev.get();
	devices[name] = std::move(dev);
	return raw;
}

void device_broadcast(device &dev, dev_event ev)
{
	// A callback may add or remove users: walk a copy, skipping the removed.
	std::vector<device_user *> users = dev.users;
	for (device_user *u : users)
		if (std::find(dev.users.begin(), dev.users.end(), u) != dev.users.end() && u->cb)
			u->cb(*u, ev);
}

void device_add_user(device_user &u, device *dev)
{
	if (u.dev == dev)
		return;
	device_remove_user(u);
	if (!dev)
		return;
	u.dev = dev;
	dev->users.push_back(&u);
	if (dev->present && u.cb) {
		u.cb(u, DEV_EVENT_ADD);
		if (dev->link_active && u.dev == dev)
			u.cb(u, DEV_EVENT_LINK_UP);
	}
}

void device_remove_user(device_user &u)
{
	if (!u.dev)
		return;
	device_release(u);
	auto &v = u.dev->users;
	v.erase(std::remove(v.begin(), v.end(), &u), v.end());
	u.dev = nullptr;
}

int device_claim(device_user &u)
{
	if (!u.dev)
		return -ENODEV;
	if (u.claimed)
		return 0;
	device &dev = *u.dev;
	u.claimed = true;
	if (dev.claims++ > 0)
		return 0;
	int ret = dev.type->set_state(dev, true);
	if (ret < 0) {
		SLOG_WARN("Failed to bring up device %s: %s", dev.name.c_str(), strerror(-ret));
		dev.claims--;
		u.claimed = false;
		return ret;
	}
	dev.active = true;
	if (dev.type->config && dev.config)
		dev.type->config(dev);
	device_broadcast(dev, DEV_EVENT_UP);
	return 0;
}

void device_release(device_user &u)
{
	if (!u.claimed || !u.dev)
		return;
	device &dev = *u.dev;
	u.claimed = false;
	if (--dev.claims > 0)
		return;
	dev.claims = 0;
	dev.active = false;
	device_broadcast(dev, DEV_EVENT_DOWN);
	dev.type->set_state(dev, false);
}

void device_set_present(device &dev, bool present)
{
	if (dev.present == present)
		return;
	dev.present = present;
	if (!present)
		dev.link_active = false;
	device_broadcast(dev, present ? DEV_EVENT_ADD : DEV_EVENT_REMOVE);
}

void device_set_link(device &dev, bool up)
{
	if (dev.link_active == up)
		return;
	dev.link_active = up;
	device_broadcast(dev, up ? DEV_EVENT_LINK_UP : DEV_EVENT_LINK_DOWN);
}

void device_kernel_event(const link_event &ev)
{
	device *dev = device_find(ev.ifname);
	if (!dev)
		return;
	if (ev.del) {
		dev->ifindex = 0;
		if (dev->type->bridge) {
			device_set_link(*dev, false);
			return;
		}
		device_set_present(*dev, false);
		return;
	}
	dev->ifindex = ev.index;
	// A bridge is present as long as it is configured; the kernel only tells its carrier.
	if (!dev->type->bridge) {
		bool was = dev->present;
		device_set_present(*dev, true);
		if (!was && dev->active)
			dev->type->set_state(*dev, true);
	}
	device_set_link(*dev, (ev.flags & IFF_LOWER_UP) && (ev.flags & IFF_UP));
}

void device_config_begin()
{
	config_seen.clear();
}

void device_apply_config(const std::string &name, blob_attr *config)
{
	std::string type = blob_string(blob_member(config, "type"));
	device *dev = device_get(name, true);
	if (!dev) {
		SLOG_WARN("Invalid device name '%s'", name.c_str());
		return;
	}
	config_seen.push_back(name);
	const device_type *t = type == "bridge" ? &bridge_device_type : &simple_device_type;
	if (dev->type != t) {
		if (dev->active) {
			// Changing a device's kind needs its users to let go first; keep the old
			// one.
			SLOG_WARN("Device %s is in use; its type changes on the next restart",
			          name.c_str());
			return;
		}
		dev->type = t;
		dev->present = t->bridge ? true : system_if_exists(name.c_str());
	}
	if (dev->config && blob_attr_equal(dev->config.get(), config))
		return;
	dev->config = blob_copy(config);
	if (t->bridge)
		device_set_present(*dev, true);
	if (t->config && (dev->active || t->bridge))
		t->config(*dev);
}

void device_config_end()
{
	for (auto &[name, dev] : devices) {
		if (!dev->config)
			continue;
		if (std::find(config_seen.begin(), config_seen.end(), name) != config_seen.end())
			continue;
		dev->config.reset();
		if (dev->type->bridge) {
			dev->type->config(*dev);
			if (!dev->active) {
				dev->type = &simple_device_type;
				dev->present = system_if_exists(name.c_str());
			}
		}
	}
}

void device_free_unused()
{
	for (auto it = devices.begin(); it != devices.end();) {
		device &d = *it->second;
		if (d.users.empty() && !d.config && !d.active && d.members.empty())
			it = devices.erase(it);
		else
			++it;
	}
}

std::vector<std::string> device_names()
{
	std::vector<std::string> v;
	for (auto &[name, dev] : devices)
		v.push_back(name);
	return v;
}

void device_dump_status(blob_buf *b, device &dev)
{
	link_state ls = system_link_state(dev.name.c_str());
	blobval_add_string(b, "type", dev.type->bridge ? "bridge" : "Network device");
	blobval_add_bool(b, "up", ls.exists && ls.up);
	blobval_add_bool(b, "carrier", ls.exists && ls.carrier);
	blobval_add_bool(b, "present", dev.type->bridge ? ls.exists : dev.present);
	blobval_add_bool(b, "external", false);
	if (ls.exists) {
		blobval_add_u32(b, "mtu", (uint32_t)ls.mtu);
		blobval_add_string(b, "macaddr", ls.mac.c_str());
		blobval_add_u32(b, "ifindex", (uint32_t)system_if_index(dev.name.c_str()));
	}
	if (dev.type->bridge) {
		void *a = blobval_open_array(b, "bridge-members");
		for (auto &m : dev.members)
			if (m->user.dev)
				blobval_add_string(b, nullptr, m->user.dev->name.c_str());
		blobval_close_array(b, a);
	}
	if (ls.exists)
		system_fill_stats(b, dev.name.c_str());
}

void device_dump_all(blob_buf *b)
{
	for (auto &[name, dev] : devices) {
		if (!dev->present && !dev->config)
			continue;
		void *t = blobval_open_table(b, name.c_str());
		device_dump_status(b, *dev);
		blobval_close_table(b, t);
	}
}
