// Services: the descriptions init scripts send, applied so that only
// instances whose description changed are restarted.
#include "tevad.h"

#include <libsarn/slog.h>

#include <climits>
#include <cstdlib>
#include <cstring>

std::map<std::string, std::unique_ptr<service>> services;

namespace
{

enum { S_NAME, S_SCRIPT, S_INSTANCES, S_TRIGGERS, S_VALIDATE, S_DATA, S_AUTOSTART, S_MAX };

const blobval_policy service_policy[S_MAX] = {
        {"name", BLOBVAL_TYPE_STRING},      {"script", BLOBVAL_TYPE_STRING},
        {"instances", BLOBVAL_TYPE_TABLE},  {"triggers", BLOBVAL_TYPE_ARRAY},
        {"validate", BLOBVAL_TYPE_ARRAY},   {"data", BLOBVAL_TYPE_TABLE},
        {"autostart", BLOBVAL_TYPE_UNSPEC},
};

void replace(blob_attr *&slot, blob_attr *a)
{
	free(slot);
	slot = a ? blob_memdup(a) : nullptr;
}

// Only names init scripts can have: they make the "service::instance"
// names, log identities and the lock files "tevad_<name>.lock".
bool name_ok(const char *n)
{
	size_t len = n ? strlen(n) : 0;
	return len && len <= NAME_MAX - strlen("tevad_.lock") && n[0] != '.' && n[0] != '-' &&
	       strspn(n, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
	               len;
}

} // namespace

service *service_find(const char *name)
{
	auto it = services.find(name);
	return it == services.end() ? nullptr : it->second.get();
}

int service_update(blob_attr *msg, bool add)
{
	blob_attr *tb[S_MAX];
	blobval_parse(service_policy, S_MAX, tb, blob_data(msg), blob_len(msg));
	const char *name = blobval_get_string(tb[S_NAME]);
	if (!name_ok(name))
		return VESK_STATUS_INVALID_ARGUMENT;

	service *s = service_find(name);
	bool fresh = !s;
	if (fresh) {
		auto ns = std::make_unique<service>();
		ns->name = name;
		s = ns.get();
		services[name] = std::move(ns);
	}
	if (tb[S_SCRIPT])
		s->script = blobval_get_string(tb[S_SCRIPT]);
	if (!add || tb[S_TRIGGERS])
		replace(s->triggers, tb[S_TRIGGERS]);
	if (!add || tb[S_VALIDATE])
		replace(s->validate, tb[S_VALIDATE]);
	if (!add || tb[S_DATA])
		replace(s->data, tb[S_DATA]);
	s->autostart = blobval_bool_or(tb[S_AUTOSTART], true);

	std::map<std::string, bool> seen;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, tb[S_INSTANCES], rem)
	{
		if (blobval_type(pos) != BLOBVAL_TYPE_TABLE || !name_ok(blobval_name(pos)))
			continue;
		std::string iname = blobval_name(pos);
		auto fresh_in = std::make_unique<instance>();
		fresh_in->svc = s;
		fresh_in->name = iname;
		if (!instance_parse(*fresh_in, pos)) {
			slog(LOG_WARNING, "Instance %s::%s has no command", name, iname.c_str());
			continue;
		}
		seen[iname] = true;
		auto it = s->instances.find(iname);
		if (it != s->instances.end()) {
			instance &old = *it->second;
			if (old.key == fresh_in->key) {
				// unchanged: keep the process; a halted one may start again
				if (!old.running && s->autostart && old.halted && !old.stopping)
					instance_start(old);
				continue;
			}
			// changed: the old record takes the new description and restarts
			slog(LOG_INFO, "Instance %s changed, restarting", old.label.c_str());
			instance_parse(old, pos);
			old.crashes = 0;
			if (s->autostart)
				instance_stop(old, true);
			else
				instance_stop(old, false);
			continue;
		}
		instance *in = fresh_in.get();
		s->instances[iname] = std::move(fresh_in);
		if (s->autostart)
			instance_start(*in);
	}
	if (!add) {
		for (auto it = s->instances.begin(); it != s->instances.end();) {
			if (seen.count(it->first)) {
				++it;
				continue;
			}
			instance_free(it->second.release());
			it = s->instances.erase(it);
		}
	}
	watch_update();
	return VESK_STATUS_OK;
}

int service_delete(const char *name, const char *inst)
{
	service *s = service_find(name);
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	if (inst) {
		auto it = s->instances.find(inst);
		if (it == s->instances.end())
			return VESK_STATUS_NOT_FOUND;
		instance_free(it->second.release());
		s->instances.erase(it);
		return VESK_STATUS_OK;
	}
	for (auto &[n, in] : s->instances)
		instance_free(in.release());
	s->instances.clear();
	free(s->triggers);
	free(s->validate);
	free(s->data);
	services.erase(name);
	watch_update();
	return VESK_STATUS_OK;
}

void service_stop_all()
{
	for (auto &[n, s] : services)
		for (auto &[i, in] : s->instances)
			instance_stop(*in, false);
}

bool service_any_running()
{
	for (auto &[n, s] : services)
		for (auto &[i, in] : s->instances)
			if (in->running)
				return true;
	return false;
}
