// Objects named in instances' watch lists: their notifications become
// trigger events named like the notification (interface.update, ...).
#include "tevad.h"

#include <libsarn/slog.h>

#include <set>

namespace
{

vesk_context *ctx;
vesk_subscriber watcher;
vesk_event_handler added;
std::map<std::string, uint32_t> subscribed; // path -> object id

int on_notify(vesk_context *, vesk_object *, vesk_request_data *, const char *type, blob_attr *msg)
{
	trigger_event(type, msg);
	return VESK_STATUS_OK;
}

void on_remove(vesk_context *, vesk_subscriber *, uint32_t id)
{
	for (auto it = subscribed.begin(); it != subscribed.end(); ++it)
		if (it->second == id) {
			subscribed.erase(it);
			return;
		}
}

std::set<std::string> wanted()
{
	std::set<std::string> w;
	for (auto &[n, s] : services)
		for (auto &[i, in] : s->instances)
			for (auto &o : in->watch)
				w.insert(o);
	return w;
}

void subscribe(const std::string &path, uint32_t id)
{
	if (vesk_subscribe(ctx, &watcher, id) == VESK_STATUS_OK)
		subscribed[path] = id;
}

void on_object_added(vesk_context *, vesk_event_handler *, const char *, blob_attr *msg)
{
	enum { A_ID, A_PATH, A_MAX };
	static const blobval_policy p[A_MAX] = {{"id", BLOBVAL_TYPE_INT32},
	                                        {"path", BLOBVAL_TYPE_STRING}};
	blob_attr *tb[A_MAX];
	blobval_parse(p, A_MAX, tb, blob_data(msg), blob_len(msg));
	if (tb[A_ID] && tb[A_PATH])
		watch_object_added(blobval_get_string(tb[A_PATH]), blobval_get_u32(tb[A_ID]));
}

} // namespace

void watch_init(vesk_context *c)
{
	ctx = c;
	subscribed.clear();
	watcher.cb = on_notify;
	watcher.remove_cb = on_remove;
	if (!watcher.obj.registered)
		vesk_register_subscriber(ctx, &watcher);
	if (!added.obj.registered) {
		added.cb = on_object_added;
		vesk_register_event_handler(ctx, &added, "vesk.object.add");
	}
	watch_update();
}

void watch_object_added(const char *path, uint32_t id)
{
	if (!ctx || subscribed.count(path) || !wanted().count(path))
		return;
	subscribe(path, id);
}

void watch_update()
{
	if (!ctx)
		return;
	auto w = wanted();
	for (auto it = subscribed.begin(); it != subscribed.end();) {
		if (w.count(it->first)) {
			++it;
			continue;
		}
		vesk_unsubscribe(ctx, &watcher, it->second);
		it = subscribed.erase(it);
	}
	for (auto &path : w) {
		uint32_t id;
		if (!subscribed.count(path) &&
		    vesk_lookup_id(ctx, path.c_str(), &id) == VESK_STATUS_OK)
			subscribe(path, id);
	}
}
