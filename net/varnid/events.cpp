// Interface events: the iface hotplug scripts, one call at a time in the
// order they happened, and the notifications of network.interface.
#include "interface.h"

#include <libsarn/slog.h>

#include <unistd.h>

void vesk_notify_interface(const char *type, blob_attr *msg);

namespace
{

runqueue *calls()
{
	static runqueue q;
	static bool ready = (runqueue_init(&q), q.max_running = 1, true);
	(void)ready;
	return &q;
}

} // namespace

void interface_event(interface &iface, const char *action, hotplug_flags flags)
{
	// No hotplug command (a test or a stripped image): nothing to tell.
	if (access(paths.hotplug_cmd.c_str(), X_OK) < 0)
		return;
	std::string dev = iface.l3_device;
	if (dev.empty() && iface.main_dev.dev)
		dev = iface.main_dev.dev->name;
	std::vector<std::string> env = {"ACTION=" + std::string(action), "INTERFACE=" + iface.name,
	                                "DEVICE=" + dev};
	if (flags.addresses)
		env.push_back("IFUPDATE_ADDRESSES=1");
	if (flags.routes)
		env.push_back("IFUPDATE_ROUTES=1");
	if (flags.prefixes)
		env.push_back("IFUPDATE_PREFIXES=1");
	if (flags.data)
		env.push_back("IFUPDATE_DATA=1");
	auto *call = new task;
	call->done = [](task &t, int) { delete &t; };
	if (task_start(*call, {paths.hotplug_cmd, "iface"}, env, "hotplug-call", calls()) < 0)
		delete call;
}

void interface_events_drop()
{
	task_queue_drop(calls());
}

void interface_notify(interface &iface, const char *type)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	interface_dump_status(&b, iface);
	vesk_notify_interface(type, b.head);
	blob_buf_free(&b);
}
