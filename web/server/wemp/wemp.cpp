// Start-up and shut-down of the daemon's parts around one bus connection.
#include "wemp.h"

#include <libsarn/slog.h>
#include <libvesk.h>

wemp_config wemp_cfg;

namespace
{

vesk_auto_connect conn;

void connected(vesk_auto_connect *ac, bool first)
{
	if (!first)
		return;
	session_object_add(ac->ctx);
	dalk_object_add(ac->ctx);
	rrdns_object_add(ac->ctx);
	plugins_start(ac->ctx);
}

} // namespace

vesk_context *wemp_bus()
{
	return conn.ctx;
}

bool wemp_start(const wemp_config &cfg)
{
	wemp_cfg = cfg;
	if (wemp_cfg.exec_timeout_s < 1)
		wemp_cfg.exec_timeout_s = 1;
	if (!rundir_setup(wemp_cfg.rundir))
		return false;
	sessions_init();
	conn = vesk_auto_connect{};
	conn.path = wemp_cfg.socket;
	conn.connected = connected;
	vesk_auto_connect_start(&conn);
	return true;
}

void wemp_stop()
{
	plugins_done();
	rrdns_done();
	apply_done();
	sessions_done();
	login_reset();
	vesk_auto_connect_stop(&conn);
	if (conn.ctx)
		vesk_free(conn.ctx);
	conn = vesk_auto_connect{};
}
