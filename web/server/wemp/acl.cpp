// ACL group files: {group: {description, read: {scope: grants}, write: ...}}.
#include "wemp.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <json-c/json.h>

namespace
{

const char *str_of(json_object *o)
{
	return json_object_is_type(o, json_type_string) ? json_object_get_string(o) : nullptr;
}

// `vesk` and `file` map patterns to arrays of functions; `dalk` and
// `cgi-xfer` are arrays of names, granted as the side's own word.
void add_scope(std::vector<acl_grant> &out, const char *scope, json_object *val, const char *side)
{
	if (json_object_is_type(val, json_type_array)) {
		size_t n = json_object_array_length(val);
		for (size_t i = 0; i < n; i++)
			if (const char *name = str_of(json_object_array_get_idx(val, i)))
				out.push_back({scope, name, side});
		return;
	}
	if (!json_object_is_type(val, json_type_object))
		return;
	json_object_object_foreach(val, obj, fns)
	{
		if (!json_object_is_type(fns, json_type_array))
			continue;
		size_t n = json_object_array_length(fns);
		for (size_t i = 0; i < n; i++)
			if (const char *fn = str_of(json_object_array_get_idx(fns, i)))
				out.push_back({scope, obj, fn});
	}
}

void add_side(std::vector<acl_grant> &out, json_object *side, const char *word)
{
	if (!json_object_is_type(side, json_type_object))
		return;
	static const char *const scopes[] = {"vesk", "dalk", "file", "cgi-xfer"};
	for (const char *scope : scopes) {
		json_object *val;
		if (json_object_object_get_ex(side, scope, &val))
			add_scope(out, scope, val, word);
	}
}

void load_file(std::vector<acl_group> &groups, const std::string &path)
{
	json_object *root = json_object_from_file(path.c_str());
	if (!json_object_is_type(root, json_type_object)) {
		SLOG_WARN("ignoring ACL file %s: no JSON object", path.c_str());
		json_object_put(root);
		return;
	}
	json_object_object_foreach(root, name, def)
	{
		if (!json_object_is_type(def, json_type_object))
			continue;
		auto it = std::find_if(groups.begin(), groups.end(),
		                       [&](const acl_group &g) { return g.name == name; });
		if (it == groups.end()) {
			groups.push_back({name, {}, {}});
			it = groups.end() - 1;
		}
		json_object *side;
		if (json_object_object_get_ex(def, "read", &side))
			add_side(it->read, side, "read");
		if (json_object_object_get_ex(def, "write", &side))
			add_side(it->write, side, "write");
	}
	json_object_put(root);
}

} // namespace

std::vector<acl_group> acl_load(const std::string &dir)
{
	std::vector<acl_group> groups;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return groups;
	std::vector<std::string> files;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.size() > 5 && n[0] != '.' && n.compare(n.size() - 5, 5, ".json") == 0)
			files.push_back(n);
	}
	closedir(d);
	std::sort(files.begin(), files.end());
	for (const auto &f : files)
		load_file(groups, dir + "/" + f);
	return groups;
}

bool acl_pattern_match(const std::string &pattern, const std::string &s)
{
	return fnmatch(pattern.c_str(), s.c_str(), 0) == 0;
}
