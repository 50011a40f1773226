// Start and orderly stop of the daemon around its loop.
#include "daemon.h"
#include "hup.h"
#include "interface.h"
#include "wireless.h"

#include <libsarn/slog.h>
#include <libvesk.h>

namespace
{

// The network keeps running while the bus daemon restarts; the library
// registers the objects again when it is back.
vesk_auto_connect bus;

void bus_connected(vesk_auto_connect *, bool first)
{
	if (!first)
		SLOG_NOTICE("Reconnected to the bus");
}

} // namespace

int varnid_start()
{
	if (sloop_init() < 0) {
		SLOG_ERR("Failed to start the event loop");
		return -1;
	}
	vesk_ctx = vesk_connect(paths.socket.empty() ? nullptr : paths.socket.c_str());
	if (!vesk_ctx) {
		SLOG_ERR("Failed to connect to the bus");
		return -1;
	}
	vesk_add_sloop(vesk_ctx);
	bus.ctx = vesk_ctx;
	bus.path = paths.socket.empty() ? nullptr : paths.socket.c_str();
	bus.connected = bus_connected;
	vesk_auto_connect_start(&bus);
	if (system_init() < 0) {
		SLOG_ERR("Failed to open the routing netlink socket");
		return -1;
	}
	if (vesk_objects_init() < 0)
		return -1;
	proto_static_init();
	proto_shell_init();
	wireless_init();
	config_reload();
	if (reload_on_hup([] { config_reload(); }) < 0)
		SLOG_WARN("Failed to watch SIGHUP");
	return 0;
}

void varnid_stop()
{
	for (interface *i : interface_list())
		interface_set_down(*i);
	wireless_down(nullptr);
	sloop_run_timeout(2000);
	// What did not end by now is left to itself.
	wireless_jobs_drop();
	interface_events_drop();
	vesk_auto_connect_stop(&bus);
	vesk_free(vesk_ctx);
	vesk_ctx = nullptr;
	sloop_done();
}
