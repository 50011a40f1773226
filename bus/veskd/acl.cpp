// ACL files: {"user": name, "access": {object: {"methods": [..]}},
// "publish": [..], "send": [..], "listen": [..]}; every name may be a
// shell-style pattern.
// Several files for one user add up.
#include "acl.h"

#include <libsarn/sloop.h>

#include <csignal>
#include <dirent.h>
#include <fnmatch.h>
#include <json-c/json.h>
#include <map>
#include <string>
#include <syslog.h>
#include <vector>

namespace
{

struct access_entry {
	std::string object;
	std::vector<std::string> methods;
};

struct user_acl {
	std::vector<access_entry> access;
	std::vector<std::string> publish;
	std::vector<std::string> send;
	std::vector<std::string> listen;
};

std::map<std::string, user_acl> acls;
std::string reload_dir;
sloop_signal hangup;

bool string_list(json_object *arr, std::vector<std::string> &out)
{
	if (!arr)
		return true;
	if (!json_object_is_type(arr, json_type_array))
		return false;
	for (size_t i = 0; i < json_object_array_length(arr); i++) {
		json_object *e = json_object_array_get_idx(arr, i);
		if (!json_object_is_type(e, json_type_string))
			return false;
		out.emplace_back(json_object_get_string(e));
	}
	return true;
}

bool parse_file(json_object *root, std::string &user, user_acl &acl)
{
	if (!json_object_is_type(root, json_type_object))
		return false;
	json_object *u, *access = nullptr, *publish = nullptr, *send = nullptr, *listen = nullptr;
	if (!json_object_object_get_ex(root, "user", &u) ||
	    !json_object_is_type(u, json_type_string))
		return false;
	user = json_object_get_string(u);
	json_object_object_get_ex(root, "access", &access);
	json_object_object_get_ex(root, "publish", &publish);
	json_object_object_get_ex(root, "send", &send);
	json_object_object_get_ex(root, "listen", &listen);
	if (access) {
		if (!json_object_is_type(access, json_type_object))
			return false;
		json_object_object_foreach(access, name, val)
		{
			access_entry e{name, {}};
			json_object *methods = nullptr;
			if (!json_object_is_type(val, json_type_object))
				return false;
			json_object_object_get_ex(val, "methods", &methods);
			if (!string_list(methods, e.methods))
				return false;
			acl.access.push_back(std::move(e));
		}
	}
	return string_list(publish, acl.publish) && string_list(send, acl.send) &&
	       string_list(listen, acl.listen);
}

bool match(const std::string &pattern, const char *name)
{
	return fnmatch(pattern.c_str(), name, 0) == 0;
}

bool any_match(const std::vector<std::string> &patterns, const char *name)
{
	for (auto &p : patterns)
		if (match(p, name))
			return true;
	return false;
}

void reload(sloop_signal *)
{
	acl_load(reload_dir.c_str());
	syslog(LOG_INFO, "Reloaded the ACL files of %s", reload_dir.c_str());
}

} // namespace

void acl_reload_on_hangup(const char *dir)
{
	reload_dir = dir;
	hangup.signo = SIGHUP;
	hangup.cb = reload;
	sloop_signal_add(&hangup);
}

void acl_reload_stop()
{
	sloop_signal_delete(&hangup);
}

void acl_load(const char *dir)
{
	acls.clear();
	DIR *d = opendir(dir);
	if (!d)
		return;
	std::vector<std::string> names;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
			names.push_back(n);
	}
	closedir(d);
	for (auto &n : names) {
		std::string path = std::string(dir) + "/" + n;
		json_object *root = json_object_from_file(path.c_str());
		std::string user;
		user_acl acl;
		bool ok = root && parse_file(root, user, acl);
		json_object_put(root);
		if (!ok) {
			syslog(LOG_WARNING, "Ignoring malformed ACL file %s", path.c_str());
			continue;
		}
		user_acl &dst = acls[user];
		dst.access.insert(dst.access.end(), acl.access.begin(), acl.access.end());
		dst.publish.insert(dst.publish.end(), acl.publish.begin(), acl.publish.end());
		dst.send.insert(dst.send.end(), acl.send.begin(), acl.send.end());
		dst.listen.insert(dst.listen.end(), acl.listen.begin(), acl.listen.end());
	}
}

bool acl_may_call(const std::string &user, const std::string &object, const char *method)
{
	auto it = acls.find(user);
	if (it == acls.end() || object.empty())
		return false;
	for (auto &e : it->second.access)
		if (match(e.object, object.c_str()) && any_match(e.methods, method))
			return true;
	return false;
}

bool acl_may_publish(const std::string &user, const std::string &object)
{
	auto it = acls.find(user);
	return it != acls.end() && any_match(it->second.publish, object.c_str());
}

bool acl_may_send(const std::string &user, const char *event)
{
	auto it = acls.find(user);
	return it != acls.end() && any_match(it->second.send, event);
}

bool acl_may_listen(const std::string &user, const char *event)
{
	auto it = acls.find(user);
	return it != acls.end() && any_match(it->second.listen, event);
}
