// The connection to the bus daemon: retried after 50 ms, doubling up to
// 1 s, until veskd answers; after a loss the objects are registered anew.
#include "tevad.h"

#include <libsarn/slog.h>

vesk_context *bus_ctx;

namespace {

sloop_timeout retry_timer;
int retry_ms = 50;
std::function<void()> on_connected;
bool objects_added;

void connection_lost(vesk_context *)
{
	if (state >= STATE_SHUTDOWN)
		return;
	slog(LOG_WARNING, "Connection to the bus lost, reconnecting");
	retry_ms = 50;
	sloop_timeout_set(&retry_timer, retry_ms);
}

void try_connect(sloop_timeout *)
{
	if (!bus_ctx) {
		bus_ctx = vesk_connect(nullptr);
		if (bus_ctx) {
			bus_ctx->connection_lost = connection_lost;
			vesk_add_sloop(bus_ctx);
		}
	} else if (vesk_reconnect(bus_ctx, nullptr) == VESK_STATUS_OK) {
		vesk_add_sloop(bus_ctx);
	} else {
		bus_ctx->connection_lost = connection_lost;
		goto again;
	}
	if (!bus_ctx)
		goto again;
	if (!objects_added) {
		objects_added = true;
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
	return;
again:
	retry_ms = retry_ms * 2 > 1000 ? 1000 : retry_ms * 2;
	sloop_timeout_set(&retry_timer, retry_ms);
}

} // namespace

void bus_connect_start(std::function<void()> connected)
{
	on_connected = std::move(connected);
	retry_timer.cb = try_connect;
	retry_ms = 50;
	sloop_timeout_set(&retry_timer, retry_ms);
}
