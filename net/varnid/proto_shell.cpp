// Shell protocol handlers: /lib/varnid/proto/<name>.sh, run as
//   <script> '' dump
//   <script> <proto> setup|teardown|renew <interface> '<config json>' <device>
// and talking back through notify_proto. The daemon runs and supervises the
// one long-running command each handler asks for (the protocol task).
#include "interface.h"
#include "proto_notify.h"

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A protocol task asked to end has this long before it is killed.
constexpr int task_kill_ms = 5000;

std::string config_json(proto_handler &h, blob_attr *config)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	proto_convert_config(&b, h.config, config);
	char *s = blobval_json_format(b.head, true, -1);
	std::string r = s ? s : "{}";
	free(s);
	blob_buf_free(&b);
	return r;
}

struct shell_proto : proto_state {
	proto_handler *h = nullptr;
	enum { S_IDLE, S_SETUP, S_SETUP_ABORT, S_TEARDOWN, S_DOWN } sm = S_IDLE;
	task script;
	task cmd;
	bool cmd_wanted_down = false;
	bool torn_down = false;

	~shell_proto() override
	{
		// The interface is going away: nothing of it may outlive it.
		task_signal(cmd, SIGKILL);
		task_detach(cmd);
		task_signal(script, SIGTERM);
		task_detach(script);
	}

	int run(const char *action)
	{
		std::string dev = iface->main_dev.dev ? iface->main_dev.dev->name : "";
		std::vector<std::string> argv = {h->script,
		                                 h->name,
		                                 action,
		                                 iface->name,
		                                 config_json(*h, iface->config.get()),
		                                 dev};
		script.done = [this](task &, int status) { script_done(status); };
		std::string tag = h->name + "(" + iface->name + ")";
		return task_start(script, argv, {"INTERFACE=" + iface->name}, tag.c_str());
	}

	int setup() override
	{
		sm = S_SETUP;
		if (run("setup") < 0) {
			sm = S_IDLE;
			return -1;
		}
		return 0;
	}

	int renew() override
	{
		if (script.running() || sm != S_IDLE)
			return 0;
		return run("renew");
	}

	int teardown(bool force) override
	{
		if (sm == S_TEARDOWN || sm == S_DOWN)
			return 0;
		if (script.running()) {
			// Let the setup end first; teardown runs when it has.
			sm = S_SETUP_ABORT;
			task_signal(script, SIGTERM);
			return 0;
		}
		start_teardown();
		return 0;
	}

	void start_teardown()
	{
		sm = S_TEARDOWN;
		if (run("teardown") < 0)
			script_done(0);
	}

	void finish_down()
	{
		if (script.running() || cmd.running())
			return;
		sm = S_DOWN;
		interface_proto_event(*iface, IFPEV_DOWN);
	}

	void script_done(int)
	{
		switch (sm) {
		case S_SETUP:
			sm = S_IDLE;
			break;
		case S_SETUP_ABORT:
			start_teardown();
			break;
		case S_TEARDOWN:
			if (cmd.running()) {
				cmd_wanted_down = true;
				task_cancel(cmd);
			}
			finish_down();
			break;
		default:
			break;
		}
	}

	void cmd_done(int status)
	{
		if (sm == S_TEARDOWN || sm == S_SETUP_ABORT) {
			finish_down();
			return;
		}
		if (cmd_wanted_down) {
			cmd_wanted_down = false;
			return;
		}
		SLOG_NOTICE("Interface '%s': protocol task ended (%s %d)", iface->name.c_str(),
		            WIFEXITED(status) ? "status" : "signal",
		            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
		interface_proto_failed(*iface);
	}

	int notify(blob_attr *msg) override;
};

int shell_proto::notify(blob_attr *msg)
{
	proto_notify n;
	int ret = proto_notify_parse(msg, n);
	if (ret)
		return ret;
	switch (n.action) {
	case PROTO_NOTIFY_UPDATE: {
		if (sm == S_TEARDOWN || sm == S_SETUP_ABORT || sm == S_DOWN ||
		    iface->state == IFS_TEARDOWN || iface->state == IFS_DOWN)
			return VESK_STATUS_OK;
		if (!n.link_up) {
			interface_proto_event(*iface, IFPEV_LINK_LOST);
			return VESK_STATUS_OK;
		}
		if (iface->state == IFS_SETUP) {
			std::string dev =
			        n.ifname.empty() || n.ifname == "*"
			                ? (iface->main_dev.dev ? iface->main_dev.dev->name : "")
			                : n.ifname;
			interface_set_l3_device(*iface, dev);
		}
		interface_update_ip(*iface, std::move(n.ip), std::move(n.data), n.keep);
		if (iface->state == IFS_SETUP)
			interface_proto_event(*iface, IFPEV_UP);
		return VESK_STATUS_OK;
	}
	case PROTO_NOTIFY_RUN_COMMAND: {
		if (cmd.running())
			return VESK_STATUS_OK; // one task per interface: keep the one that runs
		if (sm == S_TEARDOWN || sm == S_DOWN)
			return VESK_STATUS_OK;
		std::vector<std::string> env = n.env;
		env.push_back("INTERFACE=" + iface->name);
		cmd.done = [this](task &, int status) { cmd_done(status); };
		std::string tag = h->name + "(" + iface->name + ")";
		if (task_start(cmd, n.command, env, tag.c_str(), nullptr, task_kill_ms) < 0)
			return VESK_STATUS_UNKNOWN_ERROR;
		return VESK_STATUS_OK;
	}
	case PROTO_NOTIFY_KILL_COMMAND:
		if (cmd.running()) {
			if (n.signal == SIGTERM || n.signal == SIGKILL)
				cmd_wanted_down = true;
			task_signal(cmd, n.signal);
		}
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_ERROR:
		interface_add_error(*iface, n.errors);
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_BLOCK_RESTART:
		iface->restart_blocked = true;
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_SET_AVAILABLE:
		interface_set_available(*iface, n.available);
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_HOST_DEPENDENCY:
		iface->host_deps.emplace_back(n.host, n.ifname);
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_SETUP_FAILED:
		if (sm == S_TEARDOWN || sm == S_DOWN)
			return VESK_STATUS_OK;
		interface_proto_failed(*iface);
		return VESK_STATUS_OK;
	}
	return VESK_STATUS_INVALID_ARGUMENT;
}

void load_handler(const std::string &script)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (!handler_describe(script, "Protocol", &b)) {
		blob_buf_free(&b);
		return;
	}
	auto h = std::make_unique<proto_handler>();
	h->name = blob_string(blob_member(b.head, "name"));
	h->script = script;
	h->no_device = blobval_bool_or(blob_member(b.head, "no-device"), false);
	h->no_proto_task = blobval_bool_or(blob_member(b.head, "no-proto-task"), false);
	h->available_default = blobval_bool_or(blob_member(b.head, "available"), true);
	h->force_link_default = blobval_bool_or(blob_member(b.head, "force-link"), false);
	proto_parse_option_list(blob_member(b.head, "config"), h->config_names, h->config);
	blob_buf_free(&b);
	if (h->name.empty() || h->name.find('/') != std::string::npos) {
		SLOG_WARN("Protocol handler %s has no valid name", script.c_str());
		return;
	}
	h->attach = [hp = h.get()](interface &iface) -> std::unique_ptr<proto_state> {
		auto p = std::make_unique<shell_proto>();
		p->iface = &iface;
		p->h = hp;
		return p;
	};
	proto_register(std::move(h));
}

} // namespace

void proto_shell_init()
{
	for (auto &s : handler_scripts(paths.lib_dir + "/proto"))
		load_handler(s);
}
