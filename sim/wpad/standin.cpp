#include "standin.h"

#include "ctrl_socket.h"
#include "run.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wpad
{

namespace
{

standin_options opts;
vesk_auto_connect conn{};
vesk_object root{};
blob_buf reply_buf{};

// A per-interface object: hostapd.<ifname> or wpa_supplicant.<ifname>.
struct iface_object {
	vesk_object obj{};
	std::string name;
	std::string ifname;
};

// One radio handed to hostapd: its primary access point and the further
// BSS interfaces of its file.
struct radio {
	std::string primary, config, phy;
	std::vector<std::string> bss;
	std::map<std::string, std::unique_ptr<iface_object>> objects;
	pid_t child = -1;
};

struct station {
	std::string ifname, config;
	ctrl_socket ctrl;
	std::unique_ptr<iface_object> object;
};

std::map<std::string, std::unique_ptr<radio>> radios;     // by primary
std::map<std::string, std::unique_ptr<station>> stations; // by ifname

vesk_context *ctx()
{
	return conn.ctx;
}

int reply_pid(vesk_request_data *req)
{
	blob_buf_init(&reply_buf, 0);
	blobval_add_u32(&reply_buf, "pid", uint32_t(getpid()));
	return vesk_send_reply(ctx(), req, reply_buf.head);
}

std::string str(blob_attr *a)
{
	const char *s = a ? blobval_get_string(a) : nullptr;
	return s ? s : "";
}

bool path_ok(const std::string &p)
{
	return !p.empty() && p[0] == '/' && p.find("/../") == std::string::npos &&
	       p.find('\n') == std::string::npos;
}

// Reads `config` with the real daemon; false (with the complaints on
// standard error) when it refuses a line.
bool real_daemon_accepts(const std::string &config, const std::string &ifname)
{
	std::string text;
	if (!read_file(config, &text))
		return false;
	std::string copy = "/tmp/.wpad-check-" + std::to_string(getpid()) + ".conf";
	if (!write_file(copy, stock_copy(opts.kind, text)))
		return false;
	std::vector<std::string> argv{opts.real};
	if (opts.kind == daemon_kind::supplicant)
		argv.insert(argv.end(), {"-D", "nl80211", "-i", "wpa-check0", "-c", copy});
	else
		argv.push_back(copy);
	std::string out;
	run_capture(argv, 10, &out);
	unlink(copy.c_str());
	std::string bad = refused_lines(out);
	if (bad.empty())
		return true;
	fprintf(stderr, "%s: the real daemon refuses %s for %s:\n%s",
	        opts.kind == daemon_kind::hostapd ? "hostapd" : "wpa_supplicant", config.c_str(),
	        ifname.c_str(), bad.c_str());
	return false;
}

int m_reload(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *);

const vesk_method iface_methods[] = {VESK_METHOD_NOARG("reload", m_reload)};
const vesk_object_type iface_type = VESK_OBJECT_TYPE("wpad-iface", iface_methods);

std::map<vesk_object *, iface_object *> by_object;

std::unique_ptr<iface_object> publish(const std::string &prefix, const std::string &ifname)
{
	auto o = std::make_unique<iface_object>();
	o->ifname = ifname;
	o->name = prefix + "." + ifname;
	o->obj.name = o->name.c_str();
	o->obj.type = &iface_type;
	if (vesk_add_object(ctx(), &o->obj) != 0)
		return nullptr;
	by_object[&o->obj] = o.get();
	return o;
}

void unpublish(std::unique_ptr<iface_object> &o)
{
	if (!o)
		return;
	by_object.erase(&o->obj);
	vesk_remove_object(ctx(), &o->obj);
	o.reset();
}

// --- hostapd ---

std::string phy_of(const std::string &ifname)
{
	char buf[256];
	std::string l = "/sys/class/net/" + ifname + "/phy80211";
	ssize_t n = readlink(l.c_str(), buf, sizeof(buf) - 1);
	if (n <= 0)
		return "";
	std::string t(buf, size_t(n));
	return t.substr(t.rfind('/') + 1);
}

// The lines of a text without their ends; a last line needs no newline.
std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t pos = 0;
	while (pos < text.size()) {
		size_t e = text.find('\n', pos);
		if (e == std::string::npos)
			e = text.size();
		lines.push_back(text.substr(pos, e - pos));
		pos = e + 1;
	}
	return lines;
}

// The interface names and BSSIDs of a hostapd file, primary first.
void parse_bss(const std::string &text, std::vector<std::pair<std::string, std::string>> *out)
{
	for (const std::string &line : split_lines(text)) {
		if (line.rfind("interface=", 0) == 0 || line.rfind("bss=", 0) == 0)
			out->push_back({line.substr(line.find('=') + 1), ""});
		else if (line.rfind("bssid=", 0) == 0 && !out->empty())
			out->back().second = line.substr(6);
	}
}

// The first BSS of the file as Debian's hostapd serves it without a
// radio: driver none, the further BSS sections left out.
std::string single_bss(const std::string &text)
{
	std::string stock = stock_copy(daemon_kind::hostapd, text), out;
	for (std::string line : split_lines(stock)) {
		if (line.rfind("bss=", 0) == 0)
			break;
		if (line.rfind("driver=", 0) == 0)
			line = "driver=none";
		// without a radio no regulatory update ever comes
		if (line.rfind("country_code=", 0) == 0 || line.rfind("ieee80211d=", 0) == 0 ||
		    line.rfind("ieee80211h=", 0) == 0)
			line = "#" + line;
		out += line + "\n";
	}
	return out;
}

void stop_child(radio *r)
{
	if (r->child > 0) {
		kill(r->child, SIGTERM);
		waitpid(r->child, nullptr, 0);
		r->child = -1;
	}
}

// Brings the radio's access points up from its file: the further BSS
// interfaces made, every one with its BSSID, the primary served by the
// real daemon, one object per interface.
void radio_start(radio *r)
{
	std::string text;
	read_file(r->config, &text);
	std::vector<std::pair<std::string, std::string>> bss;
	parse_bss(text, &bss);
	std::vector<std::string> now;
	for (size_t i = 0; i < bss.size(); i++) {
		const std::string &name = bss[i].first;
		if (!ifname_ok(name))
			continue;
		if (i > 0) {
			now.push_back(name);
			if (access(("/sys/class/net/" + name).c_str(), F_OK) != 0)
				run_quiet({opts.iw, "phy", r->phy, "interface", "add", name, "type",
				           "__ap"});
		}
		if (!bss[i].second.empty())
			run_quiet({"ip", "link", "set", "dev", name, "address", bss[i].second});
		if (i > 0)
			run_quiet({"ip", "link", "set", "dev", name, "up"});
	}
	for (const std::string &old : r->bss) {
		bool kept = false;
		for (const std::string &n : now)
			kept = kept || n == old;
		if (!kept) {
			unpublish(r->objects[old]);
			r->objects.erase(old);
			run_quiet({opts.iw, "dev", old, "del"});
		}
	}
	r->bss = now;
	std::vector<std::string> all{r->primary};
	all.insert(all.end(), now.begin(), now.end());
	for (const std::string &n : all)
		if (!r->objects[n])
			r->objects[n] = publish("hostapd", n);

	stop_child(r);
	std::string one = "/tmp/.wpad-" + r->primary + ".conf";
	if (write_file(one, single_bss(text)))
		r->child = spawn({opts.real, one});
}

void radio_remove(radio *r)
{
	stop_child(r);
	for (auto &o : r->objects)
		unpublish(o.second);
	for (const std::string &b : r->bss)
		run_quiet({opts.iw, "dev", b, "del"});
	unlink(("/tmp/.wpad-" + r->primary + ".conf").c_str());
	unlink(("/var/run/hostapd/" + r->primary).c_str());
}

enum { A_IFACE, A_CONFIG, A_DRIVER, A_CTRL, A_BRIDGE, A_HCTRL, A_MAX };
const blobval_policy add_policy[A_MAX] = {
        {"iface", BLOBVAL_TYPE_STRING},  {"config", BLOBVAL_TYPE_STRING},
        {"driver", BLOBVAL_TYPE_STRING}, {"ctrl", BLOBVAL_TYPE_STRING},
        {"bridge", BLOBVAL_TYPE_STRING}, {"hostapd_ctrl", BLOBVAL_TYPE_STRING},
};
const blobval_policy remove_policy[1] = {{"iface", BLOBVAL_TYPE_STRING}};

int hostapd_add(vesk_request_data *req, const std::string &iface, const std::string &config)
{
	if (!real_daemon_accepts(config, iface))
		return VESK_STATUS_INVALID_ARGUMENT;
	auto it = radios.find(iface);
	if (it != radios.end()) {
		radio_remove(it->second.get());
		radios.erase(it);
	}
	auto r = std::make_unique<radio>();
	r->primary = iface;
	r->config = config;
	r->phy = phy_of(iface);
	radio_start(r.get());
	radios[iface] = std::move(r);
	return reply_pid(req);
}

int hostapd_remove(const std::string &iface)
{
	auto it = radios.find(iface);
	if (it != radios.end()) {
		radio_remove(it->second.get());
		radios.erase(it);
		return 0;
	}
	for (auto &r : radios)
		for (size_t i = 0; i < r.second->bss.size(); i++)
			if (r.second->bss[i] == iface) {
				unpublish(r.second->objects[iface]);
				r.second->objects.erase(iface);
				r.second->bss.erase(r.second->bss.begin() + long(i));
				run_quiet({opts.iw, "dev", iface, "del"});
				return 0;
			}
	return VESK_STATUS_NOT_FOUND;
}

// --- wpa_supplicant ---

int supplicant_add(vesk_request_data *req, blob_attr **tb)
{
	std::string iface = str(tb[A_IFACE]), config = str(tb[A_CONFIG]);
	std::string dir = tb[A_CTRL] ? str(tb[A_CTRL]) : "/var/run/wpa_supplicant";
	if (!path_ok(dir))
		return VESK_STATUS_INVALID_ARGUMENT;
	if (!real_daemon_accepts(config, iface))
		return VESK_STATUS_INVALID_ARGUMENT;
	auto it = stations.find(iface);
	if (it != stations.end()) {
		ctrl_close(&it->second->ctrl);
		unpublish(it->second->object);
		stations.erase(it);
	}
	auto s = std::make_unique<station>();
	s->ifname = iface;
	s->config = config;
	if (!ctrl_open(&s->ctrl, dir, iface))
		return VESK_STATUS_UNKNOWN_ERROR;
	s->object = publish("wpa_supplicant", iface);
	stations[iface] = std::move(s);
	return reply_pid(req);
}

int supplicant_remove(const std::string &iface)
{
	auto it = stations.find(iface);
	if (it == stations.end())
		return VESK_STATUS_NOT_FOUND;
	ctrl_close(&it->second->ctrl);
	unpublish(it->second->object);
	stations.erase(it);
	return 0;
}

// --- methods ---

int m_config_add(vesk_context *, vesk_object *, vesk_request_data *req, const char *,
                 blob_attr *msg)
{
	blob_attr *tb[A_MAX];
	blobval_parse(add_policy, A_MAX, tb, blob_data(msg), blob_len(msg));
	std::string iface = str(tb[A_IFACE]), config = str(tb[A_CONFIG]);
	if (!ifname_ok(iface) || !path_ok(config))
		return VESK_STATUS_INVALID_ARGUMENT;
	if (opts.kind == daemon_kind::hostapd)
		return hostapd_add(req, iface, config);
	return supplicant_add(req, tb);
}

int m_config_remove(vesk_context *, vesk_object *, vesk_request_data *, const char *,
                    blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(remove_policy, 1, tb, blob_data(msg), blob_len(msg));
	std::string iface = str(tb[0]);
	if (!ifname_ok(iface))
		return VESK_STATUS_INVALID_ARGUMENT;
	return opts.kind == daemon_kind::hostapd ? hostapd_remove(iface) : supplicant_remove(iface);
}

int m_reload(vesk_context *, vesk_object *obj, vesk_request_data *, const char *, blob_attr *)
{
	auto o = by_object.find(obj);
	if (o == by_object.end())
		return VESK_STATUS_NOT_FOUND;
	std::string ifname = o->second->ifname;
	if (opts.kind == daemon_kind::supplicant) {
		auto s = stations.find(ifname);
		if (s == stations.end())
			return VESK_STATUS_NOT_FOUND;
		return real_daemon_accepts(s->second->config, ifname)
		               ? 0
		               : VESK_STATUS_INVALID_ARGUMENT;
	}
	for (auto &r : radios) {
		if (r.first != ifname && r.second->objects.find(ifname) == r.second->objects.end())
			continue;
		if (!real_daemon_accepts(r.second->config, r.first))
			return VESK_STATUS_INVALID_ARGUMENT;
		radio_start(r.second.get());
		return 0;
	}
	return VESK_STATUS_NOT_FOUND;
}

const vesk_method root_methods[] = {
        VESK_METHOD("config_add", m_config_add, add_policy),
        VESK_METHOD("config_remove", m_config_remove, remove_policy),
};
const vesk_object_type root_type = VESK_OBJECT_TYPE("wpad", root_methods);

void connected(vesk_auto_connect *, bool first)
{
	if (first)
		vesk_add_object(ctx(), &root);
}

} // namespace

std::string stock_copy(daemon_kind kind, const std::string &text)
{
	static const char *const hostapd_keys[] = {
	        "radio_config_id=", "config_id=", "ht_coex=",       "noscan=",
	        "snoop_iface=",     "ft_iface=",  "vlan_no_bridge="};
	static const char *const supplicant_keys[] = {"\tnoscan=", "\trates=", "\tmcast_rate="};
	std::string out;
	for (const std::string &line : split_lines(text)) {
		bool drop = false;
		if (kind == daemon_kind::hostapd) {
			for (const char *k : hostapd_keys)
				drop = drop || line.rfind(k, 0) == 0;
		} else {
			for (const char *k : supplicant_keys)
				drop = drop || line.rfind(k, 0) == 0;
		}
		out += (drop ? "#" : "") + line + "\n";
	}
	return out;
}

std::string refused_lines(const std::string &output)
{
	std::string out;
	for (const std::string &line : split_lines(output)) {
		bool numbered = line.rfind("Line ", 0) == 0 && line.size() > 5 && line[5] >= '0' &&
		                line[5] <= '9';
		if (numbered ||
		    line.find("errors found in configuration file") != std::string::npos ||
		    line.find("Failed to parse") != std::string::npos)
			out += line + "\n";
	}
	return out;
}

void standin_start(const standin_options &o)
{
	opts = o;
	root.name = o.kind == daemon_kind::hostapd ? "hostapd" : "wpa_supplicant";
	root.type = &root_type;
	conn.connected = connected;
	vesk_auto_connect_start(&conn);
}

void standin_stop()
{
	for (auto &r : radios)
		radio_remove(r.second.get());
	radios.clear();
	for (auto &s : stations)
		ctrl_close(&s.second->ctrl);
	stations.clear();
	blob_buf_free(&reply_buf);
}

} // namespace wpad
