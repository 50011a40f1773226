// varnid: the network interface daemon. Parses the command line, connects
// to the bus and runs the event loop.
#include "hup.h"
#include "interface.h"
#include "wireless.h"

#include <libsarn/slog.h>
#include <libvesk.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

sloop_timeout reconnect_timer;

void usage(const char *prog)
{
	fprintf(stderr,
		"Usage: %s [options]\n"
		"Options:\n"
		" -s <path>:\t\tPath to the bus socket\n"
		" -c <path>:\t\tConfiguration directory (default: /etc/config)\n"
		" -p <path>:\t\tHandler directory (default: /lib/varnid)\n"
		" -h <path>:\t\tHotplug command (default: /sbin/hotplug-call)\n"
		" -r <path>:\t\tResolver file (default: /tmp/resolv.conf.d/resolv.conf.auto)\n"
		" -l <level>:\t\tLog level (syslog priority, default 5)\n"
		" -S:\t\t\tLog to standard error instead of syslog\n",
		prog);
}

void reconnect_cb(sloop_timeout *t)
{
	if (vesk_reconnect(vesk_ctx, paths.socket.empty() ? nullptr : paths.socket.c_str()) == 0) {
		SLOG_NOTICE("Reconnected to the bus");
		vesk_add_sloop(vesk_ctx);
		return;
	}
	sloop_timeout_set(t, 1000);
}

void connection_lost(vesk_context *)
{
	// Keep the network running while the bus daemon restarts.
	reconnect_timer.cb = reconnect_cb;
	sloop_timeout_set(&reconnect_timer, 1000);
}

} // namespace

int main(int argc, char **argv)
{
	int level = LOG_NOTICE;
	bool to_stderr = false;
	int ch;
	while ((ch = getopt(argc, argv, "s:c:p:h:r:l:S")) != -1) {
		switch (ch) {
		case 's':
			paths.socket = optarg;
			break;
		case 'c':
			paths.config_dir = optarg;
			break;
		case 'p':
			paths.lib_dir = optarg;
			break;
		case 'h':
			paths.hotplug_cmd = optarg;
			break;
		case 'r':
			paths.resolv_file = optarg;
			break;
		case 'l':
			level = atoi(optarg);
			break;
		case 'S':
			to_stderr = true;
			break;
		default:
			usage(argv[0]);
			return 1;
		}
	}
	slog_open(to_stderr ? SLOG_STDERR : SLOG_SYSLOG, "varnid");
	slog_threshold(level);
	signal(SIGPIPE, SIG_IGN);

	sloop_init();
	vesk_ctx = vesk_connect(paths.socket.empty() ? nullptr : paths.socket.c_str());
	if (!vesk_ctx) {
		SLOG_ERR("Failed to connect to the bus");
		return 1;
	}
	vesk_ctx->connection_lost = connection_lost;
	vesk_add_sloop(vesk_ctx);
	if (system_init() < 0) {
		SLOG_ERR("Failed to open the routing netlink socket");
		return 1;
	}
	if (vesk_objects_init() < 0)
		return 1;
	proto_static_init();
	proto_shell_init();
	wireless_init();
	config_reload();
	if (reload_on_hup([] { config_reload(); }) < 0)
		SLOG_WARN("Failed to watch SIGHUP");

	sloop_run();

	// Orderly stop: interfaces down, handlers ended.
	for (interface *i : interface_list())
		interface_set_down(*i);
	wireless_down(nullptr);
	sloop_run_timeout(2000);
	vesk_free(vesk_ctx);
	sloop_done();
	return 0;
}
