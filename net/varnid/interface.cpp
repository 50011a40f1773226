// The interface state machine: down, setup (device claimed, protocol
// starting), up (the protocol reported its settings), teardown.
#include "interface.h"

#include <libsarn/slog.h>

#include <algorithm>

namespace
{

std::map<std::string, std::unique_ptr<interface>> interfaces;
std::vector<std::unique_ptr<interface>> graveyard;
// Protocols end from inside their own callbacks: free them from the loop.
std::vector<std::unique_ptr<proto_state>> dead_protos;
sloop_timeout free_timer;

struct iface_extra {
	bool proto_started = false;
	blob_ptr pending_config;
	bool has_pending_config = false;
	sloop_timeout restart_timer{};
	interface *iface = nullptr;
};
std::map<interface *, std::unique_ptr<iface_extra>> extras;

iface_extra &extra(interface &iface)
{
	auto &e = extras[&iface];
	if (!e) {
		e = std::make_unique<iface_extra>();
		e->iface = &iface;
	}
	return *e;
}

time_t monotonic_now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec;
}

void free_cb(sloop_timeout *)
{
	dead_protos.clear();
	graveyard.clear();
}

void retire_proto(interface &iface)
{
	if (!iface.proto)
		return;
	dead_protos.push_back(std::move(iface.proto));
	free_timer.cb = free_cb;
	sloop_timeout_set(&free_timer, 0);
}

void start_proto(interface &iface)
{
	iface_extra &x = extra(iface);
	if (x.proto_started || iface.state != IFS_SETUP)
		return;
	if (!iface.handler) {
		interface_add_error(iface, {"PROTO_NOT_FOUND"});
		return;
	}
	if (!iface.proto)
		iface.proto = iface.handler->attach(iface);
	x.proto_started = true;
	iface.errors.clear();
	if (iface.proto->setup() < 0) {
		SLOG_WARN("Interface %s: protocol %s failed to start", iface.name.c_str(),
		          iface.proto_name.c_str());
		x.proto_started = false;
		interface_add_error(iface, {"SETUP_FAILED"});
	}
}

void do_down(interface &iface)
{
	iface_extra &x = extra(iface);
	sloop_timeout_cancel(&x.restart_timer);
	switch (iface.state) {
	case IFS_DOWN:
	case IFS_TEARDOWN:
		return;
	case IFS_SETUP:
		if (!x.proto_started) {
			device_release(iface.main_dev);
			iface.state = IFS_DOWN;
			interface_proto_event(iface, IFPEV_DOWN);
			return;
		}
		[[fallthrough]];
	case IFS_UP:
		iface.state = IFS_TEARDOWN;
		if (iface.proto)
			iface.proto->teardown(iface.removed);
		else
			interface_proto_event(iface, IFPEV_DOWN);
		return;
	}
}

void restart_cb(sloop_timeout *t)
{
	for (auto &[ptr, x] : extras)
		if (&x->restart_timer == t) {
			interface &iface = *ptr;
			if (iface.autostart && iface.available && iface.state == IFS_DOWN)
				interface_set_up(iface);
			return;
		}
}

void main_dev_event(interface &iface, dev_event ev)
{
	switch (ev) {
	case DEV_EVENT_ADD:
		interface_set_available(iface, true);
		break;
	case DEV_EVENT_REMOVE:
		iface.link_up = false;
		interface_set_available(iface, false);
		break;
	case DEV_EVENT_LINK_UP:
		iface.link_up = true;
		if (iface.state == IFS_SETUP)
			start_proto(iface);
		break;
	case DEV_EVENT_LINK_DOWN:
		iface.link_up = false;
		if (!iface.force_link && (iface.state == IFS_SETUP || iface.state == IFS_UP) &&
		    extra(iface).proto_started) {
			// Without carrier the protocol starts over once the link returns.
			extra(iface).pending_config.reset();
			iface.pending_restart = true;
			do_down(iface);
		}
		break;
	default:
		break;
	}
}

void parse_config(interface &iface)
{
	blob_attr *c = iface.config.get();
	iface.proto_name = blob_string(blob_member(c, "proto"), "none");
	iface.handler = proto_find(iface.proto_name);
	iface.device_name = blob_string(blob_member(c, "device"));
	iface.config_autostart = blobval_bool_or(blob_member(c, "auto"), true) &&
	                         !blobval_bool_or(blob_member(c, "disabled"), false);
	iface.metric = std::max(0, blobval_int_or(blob_member(c, "metric"), 0));
	iface.dns_metric = std::max(0, blobval_int_or(blob_member(c, "dns_metric"), 0));
	iface.peerdns = blobval_bool_or(blob_member(c, "peerdns"), true);
	iface.defaultroute = blobval_bool_or(blob_member(c, "defaultroute"), true);
	iface.delegation = blobval_bool_or(blob_member(c, "delegate"), true);
	iface.ip6assign = std::clamp(blobval_int_or(blob_member(c, "ip6assign"), 0), 0, 64);
	iface.ip6hint = blob_string(blob_member(c, "ip6hint"));
	iface.force_link =
	        blobval_bool_or(blob_member(c, "force_link"),
	                        iface.handler ? iface.handler->force_link_default : false);
	iface.config_ip.clear();
	ip_parse_dns(blob_member(c, "dns"), iface.config_ip.dns);
	ip_parse_search(blob_member(c, "dns_search"), iface.config_ip.search);
	interface_config_routes(iface);
	retire_proto(iface);

	device *dev = nullptr;
	if (iface.handler && !iface.handler->no_device && !iface.device_name.empty())
		dev = device_get(iface.device_name, true);
	if (iface.handler && iface.handler->no_device)
		iface.available = iface.handler->available_default;
	else if (!dev)
		iface.available = false;
	iface.main_dev.cb = [p = &iface](device_user &, dev_event ev) { main_dev_event(*p, ev); };
	if (iface.main_dev.dev != dev) {
		device_remove_user(iface.main_dev);
		iface.available = dev ? dev->present : iface.available;
		iface.link_up = dev && dev->link_active;
		if (dev) {
			iface.main_dev.dev = dev;
			dev->users.push_back(&iface.main_dev);
		}
	} else if (dev) {
		iface.available = dev->present;
		iface.link_up = dev->link_active;
	}
	if (iface.handler && !iface.handler->available_default && !iface.handler->no_device)
		iface.available = false;
}

} // namespace

interface *interface_find(const std::string &name)
{
	auto it = interfaces.find(name);
	return it == interfaces.end() ? nullptr : it->second.get();
}

std::vector<interface *> interface_list()
{
	std::vector<interface *> v;
	for (auto &[n, i] : interfaces)
		v.push_back(i.get());
	return v;
}

interface *interface_create(const std::string &name, blob_attr *config, bool dynamic)
{
	auto iface = std::make_unique<interface>();
	iface->name = name;
	iface->dynamic = dynamic;
	iface->config = blob_copy(config);
	interface *raw = iface.get();
	extra(*raw).restart_timer.cb = restart_cb;
	interfaces[name] = std::move(iface);
	parse_config(*raw);
	raw->autostart = raw->config_autostart;
	interface_object_add(*raw);
	return raw;
}

void interface_set_config(interface &iface, blob_attr *config)
{
	iface_extra &x = extra(iface);
	if (iface.state != IFS_DOWN) {
		x.pending_config = blob_copy(config);
		x.has_pending_config = true;
		iface.pending_restart = true;
		do_down(iface);
		return;
	}
	iface.config = blob_copy(config);
	parse_config(iface);
	iface.autostart = iface.config_autostart;
	if (iface.autostart && iface.available)
		interface_set_up(iface);
}

void interface_set_up(interface &iface)
{
	iface.autostart = true;
	if (!iface.available || iface.state != IFS_DOWN)
		return;
	sloop_timeout_cancel(&extra(iface).restart_timer);
	if (iface.handler && !iface.handler->no_device) {
		if (!iface.main_dev.dev)
			return;
		if (device_claim(iface.main_dev) < 0) {
			interface_add_error(iface, {"DEVICE_CLAIM_FAILED"});
			return;
		}
		iface.link_up = iface.main_dev.dev->link_active;
	}
	iface.state = IFS_SETUP;
	iface.errors.clear();
	if (iface.link_up || iface.force_link || !iface.handler || iface.handler->no_device)
		start_proto(iface);
}

void interface_proto_failed(interface &iface)
{
	iface.pending_restart = false;
	do_down(iface);
}

void interface_set_down(interface &iface)
{
	iface.autostart = false;
	iface.pending_restart = false;
	do_down(iface);
}

void interface_restart(interface &iface)
{
	iface.autostart = true;
	if (iface.state == IFS_DOWN) {
		interface_set_up(iface);
		return;
	}
	iface.pending_restart = true;
	do_down(iface);
}

void interface_renew(interface &iface)
{
	if (iface.proto && (iface.state == IFS_UP || iface.state == IFS_SETUP))
		iface.proto->renew();
}

void interface_set_available(interface &iface, bool available)
{
	if (iface.available == available)
		return;
	iface.available = available;
	if (available) {
		if (iface.autostart && iface.state == IFS_DOWN)
			interface_set_up(iface);
	} else if (iface.state != IFS_DOWN) {
		iface.pending_restart = false;
		do_down(iface);
	}
}

void interface_set_l3_device(interface &iface, const std::string &ifname)
{
	iface.l3_device = ifname;
}

void interface_add_error(interface &iface, const std::vector<std::string> &codes)
{
	for (auto &c : codes)
		iface.errors.push_back(c);
}

void interface_proto_event(interface &iface, proto_event ev)
{
	iface_extra &x = extra(iface);
	switch (ev) {
	case IFPEV_UP: {
		if (iface.state != IFS_SETUP)
			return;
		iface.state = IFS_UP;
		iface.start_time = monotonic_now();
		if (iface.l3_device.empty())
			iface.l3_device = iface.main_dev.dev ? iface.main_dev.dev->name : "";
		if (iface.l3_device != (iface.main_dev.dev ? iface.main_dev.dev->name : "")) {
			iface.l3_dev.cb = nullptr;
			device_add_user(iface.l3_dev, device_get(iface.l3_device, true));
			device_claim(iface.l3_dev);
		}
		interface_update_assignments(&iface);
		interface_ip_apply(iface, true);
		resolv_write();
		SLOG_NOTICE("Interface '%s' is now up", iface.name.c_str());
		interface_event(iface, "ifup");
		interface_notify(iface, "interface.up");
		interface_notify(iface, "interface.update");
		break;
	}
	case IFPEV_LINK_LOST:
		if (iface.state != IFS_UP)
			return;
		iface.state = IFS_SETUP;
		interface_ip_flush(iface);
		iface.proto_ip.clear();
		resolv_write();
		SLOG_NOTICE("Interface '%s' has lost the connection", iface.name.c_str());
		interface_event(iface, "ifdown");
		interface_notify(iface, "interface.down");
		iface.l3_device.clear();
		device_remove_user(iface.l3_dev);
		interface_update_assignments();
		break;
	case IFPEV_DOWN: {
		if (iface.state == IFS_DOWN && !x.proto_started && ev == IFPEV_DOWN &&
		    iface.l3_device.empty()) {
			// Nothing was running (setup without protocol).
		}
		bool was_up = iface.state == IFS_UP || !iface.l3_device.empty();
		interface_ip_flush(iface);
		iface.proto_ip.clear();
		iface.data.reset();
		retire_proto(iface);
		x.proto_started = false;
		iface.state = IFS_DOWN;
		if (was_up) {
			resolv_write();
			SLOG_NOTICE("Interface '%s' is now down", iface.name.c_str());
			interface_event(iface, "ifdown");
			interface_notify(iface, "interface.down");
		}
		iface.l3_device.clear();
		device_remove_user(iface.l3_dev);
		device_release(iface.main_dev);
		if (was_up)
			interface_update_assignments();
		if (iface.removed) {
			interface_object_remove(iface);
			device_remove_user(iface.main_dev);
			auto it = interfaces.find(iface.name);
			if (it != interfaces.end() && it->second.get() == &iface) {
				sloop_timeout_cancel(&x.restart_timer);
				extras.erase(&iface);
				graveyard.push_back(std::move(it->second));
				interfaces.erase(it);
				free_timer.cb = free_cb;
				sloop_timeout_set(&free_timer, 0);
			}
			return;
		}
		if (x.has_pending_config) {
			x.has_pending_config = false;
			iface.config = std::move(x.pending_config);
			parse_config(iface);
			iface.autostart = iface.config_autostart;
			iface.pending_restart = false;
			if (iface.autostart && iface.available)
				interface_set_up(iface);
			return;
		}
		if (iface.pending_restart) {
			iface.pending_restart = false;
			if (iface.autostart)
				interface_set_up(iface);
			return;
		}
		if (iface.restart_blocked) {
			iface.restart_blocked = false;
			iface.autostart = false;
		}
		// The protocol ended on its own: start again after a pause, so that a
		// handler failing at once does not spin.
		if (iface.autostart && iface.available)
			sloop_timeout_set(&x.restart_timer, 1000);
		break;
	}
	case IFPEV_RENEW:
		break;
	}
}

void interface_update_ip(interface &iface, ip_settings &&ip, blob_ptr data, bool keep)
{
	hotplug_flags f;
	ip_settings &cur = iface.proto_ip;
	auto keys = [](auto &v) {
		std::vector<std::string> k;
		for (auto &e : v)
			k.push_back(e.key());
		return k;
	};
	if (keep) {
		for (auto &a : ip.addrs)
			cur.addrs.push_back(a);
		for (auto &r : ip.routes)
			cur.routes.push_back(r);
		for (auto &d : ip.dns)
			cur.dns.push_back(d);
		for (auto &s : ip.search)
			cur.search.push_back(s);
		for (auto &p : ip.prefixes)
			cur.prefixes.push_back(p);
		f.addresses = !ip.addrs.empty();
		f.routes = !ip.routes.empty();
		f.dns = !ip.dns.empty() || !ip.search.empty();
		f.prefixes = !ip.prefixes.empty();
	} else {
		f.addresses = keys(cur.addrs) != keys(ip.addrs);
		f.routes = keys(cur.routes) != keys(ip.routes);
		f.dns = cur.dns != ip.dns || cur.search != ip.search;
		f.prefixes = keys(cur.prefixes) != keys(ip.prefixes);
		cur = std::move(ip);
	}
	if (data && !blob_attr_equal(data.get(), iface.data.get())) {
		iface.data = std::move(data);
		f.data = true;
	}
	if (iface.state != IFS_UP)
		return;
	if (f.prefixes)
		interface_update_assignments();
	interface_ip_apply(iface, true);
	resolv_write();
	if (f.any()) {
		interface_event(iface, "ifupdate", f);
		interface_notify(iface, "interface.update");
	}
}

void interface_remove(interface &iface)
{
	iface.removed = true;
	iface.autostart = false;
	iface.pending_restart = false;
	if (iface.state == IFS_DOWN)
		interface_proto_event(iface, IFPEV_DOWN);
	else
		do_down(iface);
}

namespace
{

// The resolver part of the active and of the inactive settings (no
// neighbours are kept: the list stays empty).
void dump_dns(blob_buf *b, const ip_settings &ip)
{
	void *a = blobval_open_array(b, "dns-server");
	for (auto &d : ip.dns)
		blobval_add_string(b, nullptr, d.c_str());
	blobval_close_array(b, a);
	a = blobval_open_array(b, "dns-search");
	for (auto &s : ip.search)
		blobval_add_string(b, nullptr, s.c_str());
	blobval_close_array(b, a);
	a = blobval_open_array(b, "neighbors");
	blobval_close_array(b, a);
}

// Address, mask and the lifetimes that are not forever.
void dump_prefix(blob_buf *b, const ip_prefix &p)
{
	blobval_add_string(b, "address", p.address.c_str());
	blobval_add_u32(b, "mask", (uint32_t)p.mask);
	if (p.preferred != 0xffffffff)
		blobval_add_u32(b, "preferred", p.preferred);
	if (p.valid != 0xffffffff)
		blobval_add_u32(b, "valid", p.valid);
}

} // namespace

void interface_dump_status(blob_buf *b, interface &iface)
{
	bool up = iface.state == IFS_UP;
	blobval_add_string(b, "interface", iface.name.c_str());
	blobval_add_bool(b, "up", up);
	blobval_add_bool(b, "pending", iface.state == IFS_SETUP);
	blobval_add_bool(b, "available", iface.available);
	blobval_add_bool(b, "autostart", iface.autostart);
	blobval_add_bool(b, "dynamic", iface.dynamic);
	if (up) {
		blobval_add_u32(b, "uptime", (uint32_t)(monotonic_now() - iface.start_time));
		if (!iface.l3_device.empty())
			blobval_add_string(b, "l3_device", iface.l3_device.c_str());
	}
	blobval_add_string(b, "proto", iface.proto_name.c_str());
	if (iface.main_dev.dev)
		blobval_add_string(b, "device", iface.main_dev.dev->name.c_str());
	if (!iface.parent.empty())
		blobval_add_string(b, "parent", iface.parent.c_str());
	blobval_add_u32(b, "metric", (uint32_t)iface.metric);
	blobval_add_u32(b, "dns_metric", (uint32_t)iface.dns_metric);
	blobval_add_bool(b, "delegation", iface.delegation);
	static const ip_settings none;
	const ip_settings &ip = up ? iface.applied : none;
	ip_dump_addresses(b, "ipv4-address", ip.addrs, AF_INET);
	ip_dump_addresses(b, "ipv6-address", ip.addrs, AF_INET6);
	void *a = blobval_open_array(b, "ipv6-prefix");
	if (up)
		for (auto &p : ip.prefixes) {
			void *t = blobval_open_table(b, nullptr);
			dump_prefix(b, p);
			if (!p.cls.empty())
				blobval_add_string(b, "class", p.cls.c_str());
			void *as = blobval_open_table(b, "assigned");
			for (interface *o : interface_list())
				for (size_t i = 0; i < o->assignments.size(); i++)
					if (o->assignments[i].cls == iface.name &&
					    ip_network(AF_INET6, o->assignments[i].address,
					               p.mask) == p.address) {
						void *t2 = blobval_open_table(b, o->name.c_str());
						blobval_add_string(
						        b, "address",
						        o->assignments[i].address.c_str());
						blobval_add_u32(b, "mask",
						                (uint32_t)o->assignments[i].mask);
						blobval_close_table(b, t2);
					}
			blobval_close_table(b, as);
			blobval_close_table(b, t);
		}
	blobval_close_array(b, a);
	a = blobval_open_array(b, "ipv6-prefix-assignment");
	if (up)
		for (size_t i = 0; i < iface.assignments.size(); i++) {
			const ip_prefix &p = iface.assignments[i];
			void *t = blobval_open_table(b, nullptr);
			dump_prefix(b, p);
			void *l = blobval_open_table(b, "local-address");
			blobval_add_string(b, "address", iface.assign_addrs[i].c_str());
			blobval_add_u32(b, "mask", (uint32_t)p.mask);
			blobval_close_table(b, l);
			blobval_close_table(b, t);
		}
	blobval_close_array(b, a);
	ip_dump_routes(b, "route", ip.routes, iface.metric);
	dump_dns(b, ip);
	void *in = blobval_open_table(b, "inactive");
	const ip_settings &ina = up ? iface.inactive : none;
	ip_dump_addresses(b, "ipv4-address", ina.addrs, AF_INET);
	ip_dump_addresses(b, "ipv6-address", ina.addrs, AF_INET6);
	ip_dump_routes(b, "route", ina.routes, iface.metric);
	dump_dns(b, ina);
	blobval_close_table(b, in);
	void *d = blobval_open_table(b, "data");
	if (iface.data) {
		blob_attr *cur;
		size_t rem;
		blobval_for_each_attr(cur, iface.data.get(), rem) blobval_add_blob(b, cur);
	}
	blobval_close_table(b, d);
	if (!iface.errors.empty()) {
		a = blobval_open_array(b, "errors");
		for (auto &e : iface.errors) {
			void *t = blobval_open_table(b, nullptr);
			blobval_add_string(b, "subsystem", "interface");
			blobval_add_string(b, "code", e.c_str());
			blobval_close_table(b, t);
		}
		blobval_close_array(b, a);
	}
}

void interface_dump_all(blob_buf *b)
{
	void *a = blobval_open_array(b, "interface");
	for (auto &[n, i] : interfaces) {
		void *t = blobval_open_table(b, nullptr);
		interface_dump_status(b, *i);
		blobval_close_table(b, t);
	}
	blobval_close_array(b, a);
}
