// The `wireless` package: wifi-device sections are radios, wifi-iface
// sections their interfaces, wifi-vlan and wifi-station sections belong to
// an interface. A reload sets up again only the radios whose sections
// changed.
#include "wireless_radio.h"

#include <libdalk/dalk.h>
#include <libsarn/slog.h>

#include <cstring>

namespace
{

template <class T> T *elem(dalk_list *l)
{
	return reinterpret_cast<T *>(l);
}

blob_ptr section_blob(dalk_section *s)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	for (dalk_list *l = s->options.next; l != &s->options; l = l->next) {
		dalk_option *o = elem<dalk_option>(l);
		if (o->type == DALK_TYPE_STRING) {
			blobval_add_string(&b, o->e.name, o->v.string ? o->v.string : "");
			continue;
		}
		void *a = blobval_open_array(&b, o->e.name);
		for (dalk_list *i = o->v.list.next; i != &o->v.list; i = i->next)
			blobval_add_string(&b, nullptr, elem<dalk_element>(i)->name);
		blobval_close_array(&b, a);
	}
	blob_ptr r = blob_copy(b.head);
	blob_buf_free(&b);
	return r;
}

bool same_subs(const std::vector<wl_sub> &a, const std::vector<wl_sub> &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t k = 0; k < a.size(); k++)
		if (!blob_attr_equal(a[k].config.get(), b[k].config.get()))
			return false;
	return true;
}

bool same_ifaces(const std::vector<wl_iface> &a, const std::vector<wl_iface> &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].section != b[i].section ||
		    !blob_attr_equal(a[i].config.get(), b[i].config.get()) ||
		    !same_subs(a[i].vlans, b[i].vlans) || !same_subs(a[i].stas, b[i].stas))
			return false;
	}
	return true;
}

struct new_radio {
	blob_ptr config;
	std::vector<wl_iface> ifaces;
};

// The radios of the package, in the order of their sections.
void read_package(const std::string &config_dir, std::map<std::string, new_radio> &wanted,
                  std::vector<std::string> &order)
{
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return;
	dalk_set_confdir(ctx, config_dir.c_str());
	dalk_set_savedir(ctx, "/dev/null");
	dalk_package *p = nullptr;
	if (dalk_load(ctx, "wireless", &p) == 0 && p) {
		std::map<std::string, std::vector<wl_sub>> vlans, stas;
		for (dalk_list *l = p->sections.next; l != &p->sections; l = l->next) {
			dalk_section *s = elem<dalk_section>(l);
			std::string type = s->type ? s->type : "";
			blob_ptr c = section_blob(s);
			if (type == "wifi-device") {
				if (!wanted.count(s->e.name)) {
					wanted[s->e.name].config = std::move(c);
					order.push_back(s->e.name);
				}
			} else if (type == "wifi-vlan" || type == "wifi-station") {
				std::string iface = blob_string(blob_member(c.get(), "iface"));
				auto &m = type == "wifi-vlan" ? vlans : stas;
				m[iface].push_back({s->e.name, std::move(c), nullptr});
			}
		}
		for (dalk_list *l = p->sections.next; l != &p->sections; l = l->next) {
			dalk_section *s = elem<dalk_section>(l);
			if (!s->type || strcmp(s->type, "wifi-iface"))
				continue;
			blob_ptr c = section_blob(s);
			std::string dev = blob_string(blob_member(c.get(), "device"));
			if (!wanted.count(dev) ||
			    blobval_bool_or(blob_member(c.get(), "disabled"), false))
				continue;
			wl_iface w;
			w.section = s->e.name;
			w.config = std::move(c);
			for (auto &v : vlans[w.section])
				w.vlans.push_back({v.section, blob_copy(v.config.get()), nullptr});
			for (auto &v : stas[w.section])
				w.stas.push_back({v.section, blob_copy(v.config.get()), nullptr});
			wanted[dev].ifaces.push_back(std::move(w));
		}
	}
	dalk_free_context(ctx);
}

} // namespace

void wireless_reload(const std::string &config_dir)
{
	std::map<std::string, new_radio> wanted;
	std::vector<std::string> order;
	read_package(config_dir, wanted, order);

	for (auto it = wl_radios.begin(); it != wl_radios.end();) {
		if (wanted.count(it->first)) {
			++it;
			continue;
		}
		wl_radio &r = *it->second;
		if (r.state != WL_DOWN || wl_running_radio() == r.name) {
			// Gone from the configuration: down first, forgotten when down.
			r.autostart = false;
			r.disabled = true;
			wl_start_teardown(r, false);
			++it;
			continue;
		}
		it = wl_radios.erase(it);
	}
	for (const std::string &name : order) {
		new_radio &n = wanted[name];
		wl_radio *r = wl_find_radio(name);
		bool fresh = !r;
		if (!r) {
			auto nr = std::make_unique<wl_radio>();
			nr->name = name;
			r = nr.get();
			wl_radios[name] = std::move(nr);
		}
		bool changed = fresh || !blob_attr_equal(r->config.get(), n.config.get()) ||
		               !same_ifaces(r->ifaces, n.ifaces);
		if (!changed)
			continue;
		r->config = std::move(n.config);
		r->driver = blob_string(blob_member(r->config.get(), "type"));
		r->disabled = blobval_bool_or(blob_member(r->config.get(), "disabled"), false);
		if (r->state != WL_DOWN) {
			// The interfaces' names and bridges belong to the running setup.
			wl_leave_bridges(*r);
		}
		r->ifaces = std::move(n.ifaces);
		r->retry = wl_default_retry;
		r->retry_setup_failed = false;
		if (r->disabled) {
			wl_start_teardown(*r, false);
			continue;
		}
		if (!wl_driver_of(*r)) {
			SLOG_WARN("Wireless device '%s': no handler for type '%s'", name.c_str(),
			          r->driver.c_str());
			continue;
		}
		if (r->state == WL_DOWN) {
			if (r->autostart)
				wl_start_setup(*r);
		} else {
			wl_start_teardown(*r, true);
		}
	}
}
