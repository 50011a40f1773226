// Interface events: the iface hotplug scripts, one event at a time in the
// order they happened, and the notifications of network.interface.
#include "interface.h"

#include <libsarn/slog.h>

#include <deque>
#include <unistd.h>

void vesk_notify_interface(const char *type, blob_attr *msg);

namespace {

struct hotplug_event {
	std::string iface, device, action;
	hotplug_flags flags;
};

std::deque<hotplug_event> queue;
task runner;

void run_next()
{
	if (runner.running() || queue.empty())
		return;
	hotplug_event ev = std::move(queue.front());
	queue.pop_front();
	if (access(paths.hotplug_cmd.c_str(), X_OK) < 0) {
		queue.clear();
		return;
	}
	std::vector<std::string> env = {"ACTION=" + ev.action, "INTERFACE=" + ev.iface,
					"DEVICE=" + ev.device};
	if (ev.flags.addresses)
		env.push_back("IFUPDATE_ADDRESSES=1");
	if (ev.flags.routes)
		env.push_back("IFUPDATE_ROUTES=1");
	if (ev.flags.prefixes)
		env.push_back("IFUPDATE_PREFIXES=1");
	if (ev.flags.data)
		env.push_back("IFUPDATE_DATA=1");
	runner.done = [](task &, int) { run_next(); };
	if (task_start(runner, {paths.hotplug_cmd, "iface"}, env, "hotplug-call") < 0)
		SLOG_WARN("Failed to run %s", paths.hotplug_cmd.c_str());
}

} // namespace

void interface_event(interface &iface, const char *action, hotplug_flags flags)
{
	std::string dev = iface.l3_device;
	if (dev.empty() && iface.main_dev.dev)
		dev = iface.main_dev.dev->name;
	queue.push_back({iface.name, dev, action, flags});
	run_next();
}

void interface_notify(interface &iface, const char *type)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	interface_dump_status(&b, iface);
	vesk_notify_interface(type, b.head);
	blob_buf_free(&b);
}
