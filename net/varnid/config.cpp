// Reading the `network` package and following it: new interfaces come up,
// removed ones go away, changed ones restart, unchanged ones are left alone.
#include "interface.h"
#include "wireless.h"

#include <libdalk/dalk.h>
#include <libsarn/slog.h>

#include <cstring>

namespace
{

template <class T> T *elem(dalk_list *l)
{
	return reinterpret_cast<T *>(l);
}

#define for_each_dalk(pos, head) for (dalk_list *pos = (head)->next; pos != (head); pos = pos->next)

// Every option of a section, strings as strings and lists as arrays.
void section_to_blob(blob_buf *b, dalk_section *s)
{
	for_each_dalk(l, &s->options)
	{
		dalk_option *o = elem<dalk_option>(l);
		if (o->type == DALK_TYPE_STRING) {
			blobval_add_string(b, o->e.name, o->v.string ? o->v.string : "");
			continue;
		}
		void *a = blobval_open_array(b, o->e.name);
		for_each_dalk(i, &o->v.list)
		        blobval_add_string(b, nullptr, elem<dalk_element>(i)->name);
		blobval_close_array(b, a);
	}
}

std::map<std::string, std::vector<ip_route>> config_routes;

void parse_route(blob_attr *c, int family)
{
	std::string iface = blob_string(blob_member(c, "interface"));
	if (iface.empty())
		return;
	blob_buf b{};
	blob_buf_init(&b, 0);
	void *a = blobval_open_array(&b, "r");
	void *t = blobval_open_table(&b, nullptr);
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, c, rem) blobval_add_blob(&b, cur);
	blobval_close_table(&b, t);
	blobval_close_array(&b, a);
	std::vector<ip_route> routes;
	ip_parse_routes(blob_member(b.head, "r"), family, routes);
	blob_buf_free(&b);
	for (auto &r : routes)
		config_routes[iface].push_back(r);
}

bool routes_equal(const std::vector<ip_route> &a, const std::vector<ip_route> &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++)
		if (a[i].key() != b[i].key())
			return false;
	return true;
}

} // namespace

void interface_config_routes(interface &iface)
{
	auto it = config_routes.find(iface.name);
	iface.config_ip.routes = it == config_routes.end() ? std::vector<ip_route>() : it->second;
}

int config_reload()
{
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return -1;
	dalk_set_confdir(ctx, paths.config_dir.c_str());
	// Committed configuration only: changes staged by sessions are not ours to apply.
	dalk_set_savedir(ctx, "/dev/null");
	dalk_package *p = nullptr;
	if (dalk_load(ctx, "network", &p) != 0 || !p) {
		SLOG_WARN("Failed to load the network configuration");
		dalk_free_context(ctx);
		wireless_reload(paths.config_dir);
		return -1;
	}

	std::map<std::string, blob_ptr> ifaces;
	std::vector<std::string> order;
	auto old_routes = config_routes;
	config_routes.clear();
	std::string ula;
	device_config_begin();
	for_each_dalk(l, &p->sections)
	{
		dalk_section *s = elem<dalk_section>(l);
		blob_buf b{};
		blob_buf_init(&b, 0);
		section_to_blob(&b, s);
		std::string type = s->type ? s->type : "";
		if (type == "interface") {
			if (!s->anonymous && !ifaces.count(s->e.name)) {
				ifaces[s->e.name] = blob_copy(b.head);
				order.push_back(s->e.name);
			}
		} else if (type == "device") {
			std::string name = blob_string(blob_member(b.head, "name"));
			if (!name.empty())
				device_apply_config(name, b.head);
		} else if (type == "route") {
			parse_route(b.head, AF_INET);
		} else if (type == "route6") {
			parse_route(b.head, AF_INET6);
		} else if (type == "globals") {
			ula = blob_string(blob_member(b.head, "ula_prefix"));
		}
		blob_buf_free(&b);
	}
	dalk_free_context(ctx);
	device_config_end();

	std::string old_ula = ula_prefix_get();
	ula_prefix_set(ula);

	for (interface *i : interface_list()) {
		if (i->dynamic || ifaces.count(i->name))
			continue;
		interface_remove(*i);
	}
	for (const std::string &name : order) {
		blob_attr *c = ifaces[name].get();
		interface *i = interface_find(name);
		if (!i) {
			i = interface_create(name, c, false);
			interface_config_routes(*i);
			if (i->autostart && i->available)
				interface_set_up(*i);
			continue;
		}
		if (i->removed)
			continue;
		if (!blob_attr_equal(i->config.get(), c)) {
			SLOG_NOTICE("Interface '%s' changed; restarting it", name.c_str());
			interface_config_routes(*i);
			interface_set_config(*i, c);
			continue;
		}
		auto o = old_routes.find(name);
		auto n = config_routes.find(name);
		std::vector<ip_route> empty;
		if (!routes_equal(o == old_routes.end() ? empty : o->second,
		                  n == config_routes.end() ? empty : n->second)) {
			interface_config_routes(*i);
			if (i->state == IFS_UP) {
				interface_ip_apply(*i, true);
				hotplug_flags f;
				f.routes = true;
				interface_event(*i, "ifupdate", f);
				interface_notify(*i, "interface.update");
			}
		}
	}
	if (old_ula != ula_prefix_get())
		interface_update_assignments();
	device_free_unused();
	wireless_reload(paths.config_dir);
	return 0;
}
