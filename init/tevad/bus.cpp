// The connection to the bus daemon, kept up by the library's helper (a
// retry after 50 ms, doubling up to 1 s); after a loss the library
// registers the objects anew and the watches are renewed here.
#include "tevad.h"

#include <libsarn/slog.h>

vesk_context *bus_ctx;

namespace
{

vesk_auto_connect conn;
std::function<void()> on_connected;

void connected(vesk_auto_connect *ac, bool first)
{
	bus_ctx = ac->ctx;
	if (first) {
		service_object_add(bus_ctx);
		system_object_add(bus_ctx);
		hotplug_objects_add(bus_ctx);
	}
	watch_init(bus_ctx);
	slog(LOG_INFO, "Connected to the bus");
	if (on_connected) {
		auto cb = std::move(on_connected);
		on_connected = nullptr;
		cb();
	}
}

void lost(vesk_auto_connect *ac)
{
	// the bus daemon is among what a shutdown ends
	if (state >= STATE_SHUTDOWN) {
		vesk_auto_connect_stop(ac);
		return;
	}
	slog(LOG_WARNING, "Connection to the bus lost, reconnecting");
}

} // namespace

void bus_connect_start(std::function<void()> cb)
{
	on_connected = std::move(cb);
	conn.connected = connected;
	conn.lost = lost;
	vesk_auto_connect_start(&conn);
}
