// hotplug.<family>: one object per directory of /etc/hotplug.d; `call`
// runs the family's scripts one after another with the given variables.
#include "tevad.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

const char hotplug_dir[] = "/etc/hotplug.d";

struct family_object {
	vesk_object obj{};
	std::string path, family;
};

std::vector<std::unique_ptr<family_object>> families;

std::vector<std::string> entries(const std::string &dir, bool dirs)
{
	std::vector<std::string> out;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return out;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		struct stat st;
		std::string p = dir + "/" + e->d_name;
		if (stat(p.c_str(), &st) < 0 || S_ISDIR(st.st_mode) != dirs ||
		    (!dirs && !S_ISREG(st.st_mode)))
			continue;
		out.push_back(e->d_name);
	}
	closedir(d);
	std::sort(out.begin(), out.end());
	return out;
}

enum { C_ENV, C_MAX };
const blobval_policy call_policy[C_MAX] = {{"env", BLOBVAL_TYPE_ARRAY}};

int m_call(vesk_context *, vesk_object *obj, vesk_request_data *, const char *, blob_attr *msg)
{
	auto *f = reinterpret_cast<family_object *>(obj);
	blob_attr *tb[C_MAX];
	blobval_parse(call_policy, C_MAX, tb, blob_data(msg), blob_len(msg));
	std::vector<std::string> env;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, tb[C_ENV], rem)
	{
		const char *e = blobval_get_string(pos);
		if (!e)
			return VESK_STATUS_INVALID_ARGUMENT;
		// the caller may be another user: nothing that changes what runs
		if (!env_entry_ok(e)) {
			slog(LOG_WARNING, "hotplug.%s: ignoring variable %.64s", f->family.c_str(),
			     e);
			continue;
		}
		env.push_back(e);
	}
	hotplug_run_family(f->family, env);
	return VESK_STATUS_OK;
}

const vesk_method hotplug_methods[] = {VESK_METHOD("call", m_call, call_policy)};
const vesk_object_type hotplug_type = VESK_OBJECT_TYPE("hotplug", hotplug_methods);

} // namespace

void hotplug_run_family(const std::string &family, const std::vector<std::string> &env)
{
	std::string dir = std::string(hotplug_dir) + "/" + family;
	for (auto &script : entries(dir, false)) {
		auto j = std::make_unique<job>();
		j->name = "hotplug script " + dir + "/" + script;
		// the script sees the shell library, like every hotplug script
		j->opts.argv = {"/bin/sh", "-c", ". /lib/functions.sh; . \"$0\"",
		                dir + "/" + script};
		j->opts.env = base_env();
		j->opts.env.insert(j->opts.env.end(), env.begin(), env.end());
		j->term_ms = 60000;
		j->kill_ms = 10000;
		queue_add(hotplug_queue, std::move(j));
	}
}

void hotplug_objects_add(vesk_context *ctx)
{
	for (auto &fam : entries(hotplug_dir, true)) {
		auto f = std::make_unique<family_object>();
		f->family = fam;
		f->path = "hotplug." + fam;
		f->obj.name = f->path.c_str();
		f->obj.type = &hotplug_type;
		if (vesk_add_object(ctx, &f->obj) != VESK_STATUS_OK) {
			slog(LOG_ERR, "Failed to publish the object %s", f->path.c_str());
			continue;
		}
		families.push_back(std::move(f));
	}
}
