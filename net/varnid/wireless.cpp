// Radios of the `wireless` package, brought up and down by their driver
// handlers (/lib/varnid/wireless/<driver>.sh), one handler run at a time:
//   <script> '' dump                                   the option lists
//   <script> <driver> setup|teardown <radio> '<json>'  one radio
// Handlers report with network.wireless notify: 0 up, 1 set data, 2 add
// process, 3 kill all processes, 4 set retry.
#include "wireless.h"
#include "interface.h"
#include "proto_notify.h"

#include <libdalk/dalk.h>
#include <libsarn/blobval_json.h>
#include <libsarn/ifname.h>
#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct option_list {
	std::vector<std::string> names;
	std::vector<blobval_policy> policy;
};

struct wl_driver {
	std::string name, script;
	option_list device, iface, vlan, station;
};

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
	bool config_changed = false;
	bool retry_setup_failed = false;
	bool reconf = false;
	wl_state state = WL_DOWN;
	bool got_up = false;
	int retry = 3;
	blob_ptr data;
	std::vector<wl_iface> ifaces;
	std::vector<wl_process> procs;
	bool queued = false;
	bool restart = false; // set up again after the teardown
};

std::map<std::string, std::unique_ptr<wl_driver>> drivers;
std::map<std::string, std::unique_ptr<wl_radio>> radios;

struct job {
	std::string radio;
	bool setup;
};
std::deque<job> jobs;
task runner;
std::string runner_radio;
bool runner_setup = false;
sloop_timeout proc_timer;

const int default_retry = 3;

std::string read_all(int fd)
{
	std::string out;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
		if (n > 0 && out.size() < (1u << 20))
			out.append(buf, size_t(n));
	return out;
}

std::string run_dump(const std::string &script)
{
	int pfd[2];
	if (pipe(pfd) < 0)
		return "";
	pid_t pid = fork();
	if (pid < 0) {
		close(pfd[0]);
		close(pfd[1]);
		return "";
	}
	if (pid == 0) {
		close(pfd[0]);
		dup2(pfd[1], 1);
		execl(script.c_str(), script.c_str(), "", "dump", (char *)nullptr);
		_exit(127);
	}
	close(pfd[1]);
	std::string out = read_all(pfd[0]);
	close(pfd[0]);
	int st;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
		;
	return out;
}

void load_driver(const std::string &script)
{
	std::string out = run_dump(script);
	size_t start = out.find('{');
	if (start == std::string::npos) {
		SLOG_WARN("Wireless handler %s gave no description", script.c_str());
		return;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_string(&b, out.c_str() + start) < 0) {
		SLOG_WARN("Wireless handler %s gave an invalid description", script.c_str());
		blob_buf_free(&b);
		return;
	}
	auto d = std::make_unique<wl_driver>();
	d->name = blob_string(blob_member(b.head, "name"));
	d->script = script;
	proto_parse_option_list(blob_member(b.head, "device"), d->device.names, d->device.policy);
	proto_parse_option_list(blob_member(b.head, "iface"), d->iface.names, d->iface.policy);
	proto_parse_option_list(blob_member(b.head, "vlan"), d->vlan.names, d->vlan.policy);
	proto_parse_option_list(blob_member(b.head, "station"), d->station.names, d->station.policy);
	blob_buf_free(&b);
	if (d->name.empty() || d->name.find('/') != std::string::npos)
		return;
	drivers[d->name] = std::move(d);
}

wl_driver *driver_of(wl_radio &r)
{
	auto it = drivers.find(r.driver);
	return it == drivers.end() ? nullptr : it->second.get();
}

// Declared options with booleans as 1 or 0 (the handlers' shell reads them so).
void add_config(blob_buf *b, const char *name, const option_list *list, blob_attr *config)
{
	void *t = blobval_open_table(b, name);
	if (list)
		proto_convert_config(b, list->policy, config);
	blobval_close_table(b, t);
}

void add_data(blob_buf *b, blob_attr *data)
{
	void *t = blobval_open_table(b, "data");
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, data, rem) blobval_add_blob(b, cur);
	blobval_close_table(b, t);
}

device *network_bridge(const wl_iface &w)
{
	for (const std::string &net : blob_strings(blob_member(w.config.get(), "network"))) {
		interface *i = interface_find(net);
		if (i && i->main_dev.dev && i->main_dev.dev->type->bridge)
			return i->main_dev.dev;
	}
	return nullptr;
}

std::string setup_message(wl_radio &r)
{
	wl_driver *d = driver_of(r);
	blob_buf b{};
	blob_buf_init(&b, 0);
	add_config(&b, "config", d ? &d->device : nullptr, r.config.get());
	void *ifs = blobval_open_table(&b, "interfaces");
	for (wl_iface &w : r.ifaces) {
		void *t = blobval_open_table(&b, w.section.c_str());
		add_config(&b, "config", d ? &d->iface : nullptr, w.config.get());
		if (device *br = network_bridge(w)) {
			blobval_add_string(&b, "bridge", br->name.c_str());
			blobval_add_string(&b, "bridge-ifname", br->name.c_str());
			blob_attr *m = blob_member(br->config.get(), "multicast_to_unicast");
			if (m)
				blobval_add_bool(&b, "multicast_to_unicast", blob_bool(m, true));
		}
		void *v = blobval_open_table(&b, "vlans");
		for (wl_sub &s : w.vlans) {
			void *e = blobval_open_table(&b, s.section.c_str());
			add_config(&b, "config", d ? &d->vlan : nullptr, s.config.get());
			blobval_close_table(&b, e);
		}
		blobval_close_table(&b, v);
		void *st = blobval_open_table(&b, "stas");
		for (wl_sub &s : w.stas) {
			void *e = blobval_open_table(&b, s.section.c_str());
			add_config(&b, "config", d ? &d->station : nullptr, s.config.get());
			blobval_close_table(&b, e);
		}
		blobval_close_table(&b, st);
		add_data(&b, w.data.get());
		blobval_close_table(&b, t);
	}
	blobval_close_table(&b, ifs);
	add_data(&b, r.data.get());
	char *s = blobval_json_format(b.head, true, -1);
	std::string out = s ? s : "{}";
	free(s);
	blob_buf_free(&b);
	return out;
}

wl_radio *find_radio(const std::string &name)
{
	auto it = radios.find(name);
	return it == radios.end() ? nullptr : it->second.get();
}

void run_next();

void leave_bridges(wl_radio &r)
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

void kill_processes(wl_radio &r, int sig, bool all)
{
	std::vector<wl_process> kept;
	for (auto &p : r.procs) {
		if (p.keep && !all) {
			kept.push_back(p);
			continue;
		}
		kill(p.pid, sig);
	}
	r.procs = kept;
}

void queue_job(wl_radio &r, bool setup)
{
	for (auto &j : jobs)
		if (j.radio == r.name) {
			j.setup = setup;
			return;
		}
	jobs.push_back({r.name, setup});
	run_next();
}

void start_setup(wl_radio &r)
{
	if (r.disabled || !driver_of(r))
		return;
	r.state = WL_SETUP;
	r.got_up = false;
	queue_job(r, true);
}

void start_teardown(wl_radio &r, bool restart)
{
	r.restart = restart;
	if (r.state == WL_DOWN) {
		if (restart)
			start_setup(r);
		return;
	}
	r.state = WL_TEARDOWN;
	queue_job(r, false);
}

void teardown_done(wl_radio &r)
{
	kill_processes(r, SIGTERM, false);
	r.procs.clear();
	leave_bridges(r);
	r.state = WL_DOWN;
	r.got_up = false;
	if (r.restart) {
		r.restart = false;
		if (r.autostart)
			start_setup(r);
	}
}

// A setup that did not end with "up", or a required process that died.
void setup_failed(wl_radio &r)
{
	if (r.retry > 0) {
		r.retry--;
		SLOG_NOTICE("Wireless device '%s' setup failed, retrying", r.name.c_str());
		start_teardown(r, true);
		return;
	}
	SLOG_WARN("Wireless device '%s' setup failed", r.name.c_str());
	r.retry_setup_failed = true;
	start_teardown(r, false);
}

void job_done(task &, int)
{
	wl_radio *r = find_radio(runner_radio);
	bool setup = runner_setup;
	runner_radio.clear();
	if (r) {
		if (setup && r->state == WL_SETUP && !r->got_up)
			setup_failed(*r);
		else if (!setup && r->state == WL_TEARDOWN)
			teardown_done(*r);
	}
	run_next();
}

void run_next()
{
	if (runner.running() || jobs.empty())
		return;
	job j = jobs.front();
	jobs.pop_front();
	wl_radio *r = find_radio(j.radio);
	wl_driver *d = r ? driver_of(*r) : nullptr;
	if (!r || !d) {
		run_next();
		return;
	}
	if (j.setup && r->state != WL_SETUP) {
		run_next();
		return;
	}
	runner_radio = r->name;
	runner_setup = j.setup;
	runner.done = job_done;
	std::vector<std::string> argv = {d->script, d->name, j.setup ? "setup" : "teardown", r->name,
					 setup_message(*r)};
	std::string tag = d->name + "(" + r->name + ")";
	if (task_start(runner, argv, {}, tag.c_str()) < 0) {
		runner_radio.clear();
		if (j.setup)
			setup_failed(*r);
		else
			teardown_done(*r);
		run_next();
	}
}

std::string resolve(const std::string &path)
{
	char buf[4096];
	if (!realpath(path.c_str(), buf))
		return path;
	return buf;
}

void proc_check(sloop_timeout *t)
{
	bool any = false;
	for (auto &[name, r] : radios) {
		bool required_died = false;
		for (size_t i = 0; i < r->procs.size();) {
			wl_process &p = r->procs[i];
			char link[64], exe[4096];
			snprintf(link, sizeof(link), "/proc/%d/exe", (int)p.pid);
			ssize_t n = readlink(link, exe, sizeof(exe) - 1);
			bool alive = n > 0 && std::string(exe, size_t(n)) == p.exe;
			if (alive) {
				i++;
				continue;
			}
			SLOG_NOTICE("Wireless device '%s': process %d (%s) ended", name.c_str(),
				    (int)p.pid, p.exe.c_str());
			required_died |= p.required;
			r->procs.erase(r->procs.begin() + long(i));
		}
		if (required_died && (r->state == WL_UP || r->state == WL_SETUP))
			setup_failed(*r);
		any |= !r->procs.empty();
	}
	if (any)
		sloop_timeout_set(t, 1000);
}

blob_ptr merge_data(blob_attr *old, blob_attr *add)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	void *t = blobval_open_table(&b, "data");
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, old, rem) {
		if (!blob_member(add, blobval_name(cur)))
			blobval_add_blob(&b, cur);
	}
	blobval_for_each_attr(cur, add, rem) blobval_add_blob(&b, cur);
	blobval_close_table(&b, t);
	blob_ptr r = blob_copy(static_cast<blob_attr *>(blobval_members(b.head)));
	blob_buf_free(&b);
	return r;
}

void join_bridge(wl_iface &w)
{
	if (w.ifname.empty())
		return;
	device *br = network_bridge(w);
	if (!br) {
		w.bridge.clear();
		return;
	}
	w.bridge = br->name;
	bridge_member_attach(*br, w.ifname, true);
}

// ---- configuration ----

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

bool same_ifaces(const std::vector<wl_iface> &a, const std::vector<wl_iface> &b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); i++) {
		if (a[i].section != b[i].section || !blob_same(a[i].config.get(), b[i].config.get()) ||
		    a[i].vlans.size() != b[i].vlans.size() || a[i].stas.size() != b[i].stas.size())
			return false;
		for (size_t k = 0; k < a[i].vlans.size(); k++)
			if (!blob_same(a[i].vlans[k].config.get(), b[i].vlans[k].config.get()))
				return false;
		for (size_t k = 0; k < a[i].stas.size(); k++)
			if (!blob_same(a[i].stas[k].config.get(), b[i].stas[k].config.get()))
				return false;
	}
	return true;
}

} // namespace

void wireless_init()
{
	for (auto &s : handler_scripts(paths.lib_dir + "/wireless"))
		load_driver(s);
}

void wireless_reload(const std::string &config_dir)
{
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return;
	dalk_set_confdir(ctx, config_dir.c_str());
	dalk_set_savedir(ctx, "/dev/null");
	dalk_package *p = nullptr;
	struct new_radio {
		blob_ptr config;
		std::vector<wl_iface> ifaces;
	};
	std::map<std::string, new_radio> wanted;
	std::vector<std::string> order;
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
			if (!wanted.count(dev) || blob_bool(blob_member(c.get(), "disabled"), false))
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

	for (auto it = radios.begin(); it != radios.end();) {
		if (wanted.count(it->first)) {
			++it;
			continue;
		}
		wl_radio &r = *it->second;
		if (r.state != WL_DOWN || runner_radio == r.name) {
			// Gone from the configuration: down first, forgotten when down.
			r.autostart = false;
			r.disabled = true;
			start_teardown(r, false);
			++it;
			continue;
		}
		it = radios.erase(it);
	}
	for (const std::string &name : order) {
		new_radio &n = wanted[name];
		wl_radio *r = find_radio(name);
		bool fresh = !r;
		if (!r) {
			auto nr = std::make_unique<wl_radio>();
			nr->name = name;
			r = nr.get();
			radios[name] = std::move(nr);
		}
		bool changed = fresh || !blob_same(r->config.get(), n.config.get()) ||
			       !same_ifaces(r->ifaces, n.ifaces);
		if (!changed)
			continue;
		r->config = std::move(n.config);
		r->driver = blob_string(blob_member(r->config.get(), "type"));
		r->disabled = blob_bool(blob_member(r->config.get(), "disabled"), false);
		if (r->state != WL_DOWN) {
			// The interfaces' names and bridges belong to the running setup.
			leave_bridges(*r);
		}
		r->ifaces = std::move(n.ifaces);
		r->retry = default_retry;
		r->retry_setup_failed = false;
		if (r->disabled) {
			start_teardown(*r, false);
			continue;
		}
		if (!driver_of(*r)) {
			SLOG_WARN("Wireless device '%s': no handler for type '%s'", name.c_str(),
				  r->driver.c_str());
			continue;
		}
		if (r->state == WL_DOWN) {
			if (r->autostart)
				start_setup(*r);
		} else {
			r->config_changed = true;
			start_teardown(*r, true);
		}
	}
}

namespace {

template <class F> int for_radios(const char *device, F f)
{
	if (device) {
		wl_radio *r = find_radio(device);
		if (!r)
			return 4; // not found
		f(*r);
		return 0;
	}
	for (auto &[n, r] : radios)
		f(*r);
	return 0;
}

} // namespace

int wireless_up(const char *device)
{
	return for_radios(device, [](wl_radio &r) {
		r.autostart = true;
		r.retry = default_retry;
		r.retry_setup_failed = false;
		if (r.disabled)
			return;
		if (r.state == WL_DOWN)
			start_setup(r);
		else if (r.state == WL_TEARDOWN)
			r.restart = true;
	});
}

int wireless_down(const char *device)
{
	return for_radios(device, [](wl_radio &r) {
		r.autostart = false;
		r.restart = false;
		start_teardown(r, false);
	});
}

int wireless_reconf(const char *device)
{
	return for_radios(device, [](wl_radio &r) {
		if (r.disabled || !r.autostart)
			return;
		if (r.state == WL_DOWN)
			start_setup(r);
		else if (r.state == WL_UP) {
			// Set up again in place: the handler keeps what did not change.
			r.state = WL_SETUP;
			r.got_up = false;
			queue_job(r, true);
		}
	});
}

namespace {

void add_strings_table(blob_buf *b, const char *name, blob_attr *config, const option_list *list)
{
	void *t = blobval_open_table(b, name);
	if (list)
		proto_convert_config(b, list->policy, config);
	else {
		blob_attr *cur;
		size_t rem;
		blobval_for_each_attr(cur, config, rem) blobval_add_blob(b, cur);
	}
	blobval_close_table(b, t);
}

void radio_status(blob_buf *b, wl_radio &r)
{
	wl_driver *d = driver_of(r);
	void *t = blobval_open_table(b, r.name.c_str());
	blobval_add_bool(b, "up", r.state == WL_UP);
	blobval_add_bool(b, "pending", r.state == WL_SETUP || r.state == WL_TEARDOWN);
	blobval_add_bool(b, "autostart", r.autostart);
	blobval_add_bool(b, "disabled", r.disabled);
	blobval_add_bool(b, "retry_setup_failed", r.retry_setup_failed);
	add_strings_table(b, "config", r.config.get(), d ? &d->device : nullptr);
	void *a = blobval_open_array(b, "interfaces");
	for (wl_iface &w : r.ifaces) {
		void *e = blobval_open_table(b, nullptr);
		blobval_add_string(b, "section", w.section.c_str());
		if (!w.ifname.empty())
			blobval_add_string(b, "ifname", w.ifname.c_str());
		add_strings_table(b, "config", w.config.get(), d ? &d->iface : nullptr);
		void *v = blobval_open_array(b, "vlans");
		for (wl_sub &s : w.vlans) {
			void *e2 = blobval_open_table(b, nullptr);
			blobval_add_string(b, "section", s.section.c_str());
			std::string ifn = blob_string(blob_member(s.data.get(), "ifname"));
			if (!ifn.empty())
				blobval_add_string(b, "ifname", ifn.c_str());
			add_strings_table(b, "config", s.config.get(), d ? &d->vlan : nullptr);
			blobval_close_table(b, e2);
		}
		blobval_close_array(b, v);
		void *st = blobval_open_array(b, "stations");
		for (wl_sub &s : w.stas) {
			void *e2 = blobval_open_table(b, nullptr);
			blobval_add_string(b, "section", s.section.c_str());
			add_strings_table(b, "config", s.config.get(), d ? &d->station : nullptr);
			blobval_close_table(b, e2);
		}
		blobval_close_array(b, st);
		blobval_close_table(b, e);
	}
	blobval_close_array(b, a);
	blobval_close_table(b, t);
}

} // namespace

int wireless_status(blob_buf *b, const char *device)
{
	return for_radios(device, [b](wl_radio &r) { radio_status(b, r); });
}

int wireless_get_validate(blob_buf *b, const char *device)
{
	return for_radios(device, [b](wl_radio &r) {
		wl_driver *d = driver_of(r);
		void *t = blobval_open_table(b, r.name.c_str());
		static const char *kinds[] = {"device", "iface", "vlan", "station"};
		for (int k = 0; k < 4 && d; k++) {
			const option_list &l = k == 0 ? d->device : k == 1 ? d->iface : k == 2 ? d->vlan : d->station;
			void *o = blobval_open_table(b, kinds[k]);
			for (auto &p : l.policy) {
				std::string n = p.name;
				std::string dt = n.find(':') != std::string::npos ? n.substr(n.find(':') + 1) : "";
				n = n.substr(0, n.find(':'));
				blobval_add_string(b, n.c_str(), dt.c_str());
			}
			blobval_close_table(b, o);
		}
		blobval_close_table(b, t);
	});
}

int wireless_notify(blob_attr *msg)
{
	std::string radio_name = blob_string(blob_member(msg, "device"));
	wl_radio *r = find_radio(radio_name);
	if (!r)
		return 4;
	blob_attr *cmd = blob_member(msg, "command");
	if (!cmd)
		return 2;
	int command = blob_int(cmd, -1);
	blob_attr *data = blob_member(msg, "data");
	if (data && blobval_type(data) != BLOBVAL_TYPE_TABLE)
		return 2;
	std::string iface = blob_string(blob_member(msg, "interface"));
	std::string vlan = blob_string(blob_member(msg, "vlan"));
	switch (command) {
	case 0: // up
		if (r->state != WL_SETUP)
			return 0;
		r->got_up = true;
		r->state = WL_UP;
		r->retry = default_retry;
		SLOG_NOTICE("Wireless device '%s' is now up", r->name.c_str());
		return 0;
	case 1: { // set data
		if (!data)
			return 2;
		if (!iface.empty() || !vlan.empty()) {
			for (wl_iface &w : r->ifaces) {
				if (!iface.empty() && w.section == iface) {
					w.data = merge_data(w.data.get(), data);
					std::string ifn = blob_string(blob_member(data, "ifname"));
					if (!ifn.empty()) {
						if (!ifname_valid(ifn.c_str()))
							return 2;
						if (ifn != w.ifname && !w.bridge.empty())
							if (device *br = device_find(w.bridge))
								bridge_member_detach(*br, w.ifname);
						w.ifname = ifn;
						join_bridge(w);
					}
					return 0;
				}
				for (wl_sub &v : w.vlans)
					if (!vlan.empty() && v.section == vlan) {
						std::string ifn = blob_string(blob_member(data, "ifname"));
						if (!ifn.empty() && !ifname_valid(ifn.c_str()))
							return 2;
						v.data = merge_data(v.data.get(), data);
						return 0;
					}
			}
			return 4;
		}
		r->data = merge_data(r->data.get(), data);
		return 0;
	}
	case 2: { // add process
		if (!data)
			return 2;
		int pid = blob_int(blob_member(data, "pid"), 0);
		std::string exe = blob_string(blob_member(data, "exe"));
		if (pid <= 1 || exe.empty())
			return 2;
		wl_process p{pid, resolve(exe), blob_bool(blob_member(data, "required"), false),
			     blob_bool(blob_member(data, "keep"), false)};
		r->procs.push_back(p);
		proc_timer.cb = proc_check;
		if (sloop_timeout_remaining(&proc_timer) < 0)
			sloop_timeout_set(&proc_timer, 1000);
		return 0;
	}
	case 3: { // kill all processes
		int sig = data ? blob_int(blob_member(data, "signal"), SIGTERM) : SIGTERM;
		if (sig < 1 || sig > 64)
			return 2;
		kill_processes(*r, sig, true);
		return 0;
	}
	case 4: // retry
		if (!data || !blob_member(data, "retry"))
			return 2;
		r->retry = std::max(0, blob_int(blob_member(data, "retry"), 0));
		return 0;
	default:
		return 2;
	}
}
