// Bridge devices: a kernel bridge made while claimed, with the `ports` of its
// section and the wireless interfaces that join it at run time.
#include "device.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>

namespace
{

device *bridge_of(device_user &u);

void member_join(device &br, bridge_member &m)
{
	if (m.added || !br.active || !m.user.dev || !m.user.dev->present)
		return;
	if (device_claim(m.user) < 0)
		return;
	int ret = system_bridge_addif(br.name.c_str(), m.user.dev->name.c_str());
	if (ret < 0) {
		SLOG_WARN("Failed to add %s to bridge %s: %s", m.user.dev->name.c_str(),
		          br.name.c_str(), strerror(-ret));
		device_release(m.user);
		return;
	}
	m.added = true;
	device_broadcast(br, DEV_EVENT_TOPO);
}

void member_leave(device &br, bridge_member &m)
{
	if (!m.added)
		return;
	m.added = false;
	if (m.user.dev && m.user.dev->present)
		system_bridge_delif(br.name.c_str(), m.user.dev->name.c_str());
	device_release(m.user);
	device_broadcast(br, DEV_EVENT_TOPO);
}

// The bridge record owning a member's user: found by walking the bridges that list it.
std::vector<device *> bridges;

device *bridge_of(device_user &u)
{
	for (device *br : bridges)
		for (auto &m : br->members)
			if (&m->user == &u)
				return br;
	return nullptr;
}

void member_cb(device_user &u, dev_event ev)
{
	device *br = bridge_of(u);
	if (!br)
		return;
	for (auto &m : br->members) {
		if (&m->user != &u)
			continue;
		if (ev == DEV_EVENT_ADD)
			member_join(*br, *m);
		else if (ev == DEV_EVENT_REMOVE) {
			if (m->added) {
				m->added = false;
				device_release(m->user);
				device_broadcast(*br, DEV_EVENT_TOPO);
			}
		}
		return;
	}
}

int bridge_set_state(device &br, bool up)
{
	if (up) {
		if (!system_if_exists(br.name.c_str())) {
			int ret = system_bridge_add(br.name.c_str());
			if (ret < 0)
				return ret;
			br.created = true;
		}
		int ret = system_if_up(br.name.c_str(), true);
		if (ret < 0)
			return ret;
		br.active = true;
		for (auto &m : br.members)
			member_join(br, *m);
		return 0;
	}
	for (auto &m : br.members)
		member_leave(br, *m);
	system_if_up(br.name.c_str(), false);
	if (br.created)
		system_bridge_del(br.name.c_str());
	br.created = false;
	return 0;
}

void bridge_config(device &br)
{
	if (std::find(bridges.begin(), bridges.end(), &br) == bridges.end())
		bridges.push_back(&br);
	std::vector<std::string> ports = blob_strings(blob_member(br.config.get(), "ports"));
	// Ports that are no longer configured leave; hot-plugged members stay.
	for (size_t i = 0; i < br.members.size();) {
		bridge_member &m = *br.members[i];
		std::string name = m.user.dev ? m.user.dev->name : "";
		if (!m.hotplug && std::find(ports.begin(), ports.end(), name) == ports.end()) {
			member_leave(br, m);
			device_remove_user(m.user);
			br.members.erase(br.members.begin() + long(i));
			continue;
		}
		i++;
	}
	for (const std::string &p : ports)
		bridge_member_attach(br, p, false);
	if (br.active) {
		blob_attr *stp = blob_member(br.config.get(), "stp");
		(void)stp; // spanning tree stays off: the kernel default
	}
}

int bridge_hotplug_add(device &br, device &member)
{
	bridge_member_attach(br, member.name, true);
	return 0;
}

int bridge_hotplug_del(device &br, device &member)
{
	bridge_member_detach(br, member.name);
	return 0;
}

} // namespace

const device_type bridge_device_type = {
        .name = "bridge",
        .bridge = true,
        .set_state = bridge_set_state,
        .config = bridge_config,
        .hotplug_add = bridge_hotplug_add,
        .hotplug_del = bridge_hotplug_del,
};

void bridge_member_attach(device &br, const std::string &port, bool hotplug)
{
	if (std::find(bridges.begin(), bridges.end(), &br) == bridges.end())
		bridges.push_back(&br);
	for (auto &m : br.members)
		if (m->user.dev && m->user.dev->name == port) {
			m->hotplug = m->hotplug && hotplug;
			member_join(br, *m);
			return;
		}
	device *dev = device_get(port, true);
	if (!dev || dev == &br || dev->type->bridge) {
		SLOG_WARN("Bridge %s: cannot add port '%s'", br.name.c_str(), port.c_str());
		return;
	}
	auto m = std::make_unique<bridge_member>();
	m->hotplug = hotplug;
	m->user.hotplug = hotplug;
	m->user.cb = member_cb;
	bridge_member *raw = m.get();
	br.members.push_back(std::move(m));
	raw->user.dev = dev;
	dev->users.push_back(&raw->user);
	member_join(br, *raw);
}

void bridge_member_detach(device &br, const std::string &port)
{
	for (size_t i = 0; i < br.members.size(); i++) {
		bridge_member &m = *br.members[i];
		if (!m.user.dev || m.user.dev->name != port || !m.hotplug)
			continue;
		member_leave(br, m);
		device_remove_user(m.user);
		br.members.erase(br.members.begin() + long(i));
		return;
	}
}
