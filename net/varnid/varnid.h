// varnid: the network interface daemon. Shared declarations of its parts.
#pragma once

#include <libsarn/blobval.h>
#include <libsarn/runqueue.h>
#include <libsarn/sloop.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct vesk_context;

// Paths the daemon works with; main.cpp may change them from the command line.
struct varnid_paths {
	std::string config_dir = "/etc/config";
	std::string lib_dir = "/lib/varnid";
	std::string hotplug_cmd = "/sbin/hotplug-call";
	std::string resolv_file = "/tmp/resolv.conf.d/resolv.conf.auto";
	std::string socket; // empty: the bus default
};
extern varnid_paths paths;
extern vesk_context *vesk_ctx;

struct free_deleter {
	void operator()(void *p) const
	{
		free(p);
	}
};
using blob_ptr = std::unique_ptr<blob_attr, free_deleter>;

blob_ptr blob_copy(const blob_attr *attr);
// Named member of a table, or nullptr.
blob_attr *blob_member(const blob_attr *table, const char *name);
// A string, or the fallback when the member is missing or of another type.
std::string blob_string(const blob_attr *attr, const char *fallback = "");
// Every string of an array (or the words of a string).
std::vector<std::string> blob_strings(const blob_attr *attr);

// ---- handler scripts (handler_scripts.cpp) ----
// The executable handler scripts (*.sh) of a folder, in name order; none
// when the folder is missing.
std::vector<std::string> handler_scripts(const std::string &dir);
// Runs `<script> '' dump` and adds the JSON object it prints to `b`; false
// (logged as a `kind` handler's fault) when it printed none.
bool handler_describe(const std::string &script, const char *kind, blob_buf *b);

// ---- child processes (task.cpp) ----
// A child process of the daemon (handler, protocol task, hotplug call) as
// a runqueue task: its standard output and error go to the log one line at
// a time under its tag.
struct task {
	runqueue_process rp{};
	runqueue_output out{};
	std::string tag;
	std::vector<std::string> argv, env; // env: added to the daemon's own
	// Run when the task's turn comes, before it starts: may fill argv and
	// env; false drops the task (optional).
	std::function<bool(task &)> prepare;
	// When it ended, with waitpid's status; TASK_DROPPED when it never ran.
	std::function<void(task &, int status)> done;
	int *start_result = nullptr; // while task_start runs
	bool running() const
	{
		return rp.task.queued;
	}
};
constexpr int TASK_DROPPED = -1;
// Starts the task now, or queues it in `q` (nullptr: it starts now, beside
// the others). A start that fails at once returns -errno and calls no `done`.
// `cancel_ms`: from task_cancel to SIGKILL (0: never).
int task_start(task &t, const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const char *tag, runqueue *q = nullptr, int cancel_ms = 0);
// Signals the child itself.
void task_signal(task &t, int sig);
// SIGTERM to the child's process group, SIGKILL after the cancel time.
void task_cancel(task &t);
// Forgets the task without waiting for it or calling `done` (its owner goes
// away); the loop still reaps the child.
void task_detach(task &t);
// The task a queue's record belongs to.
task *task_of(runqueue_task *rt);
// Ends every task of `q` without waiting for its child: each `done` sees
// TASK_DROPPED (the daemon stops).
void task_queue_drop(runqueue *q);

// ---- rtnetlink (system_linux.cpp) ----
struct ip_addr;
struct ip_route;
int system_init();
int system_if_index(const char *ifname);
bool system_if_exists(const char *ifname);
int system_if_up(const char *ifname, bool up);
int system_bridge_add(const char *name);
int system_bridge_del(const char *name);
int system_bridge_addif(const char *bridge, const char *ifname);
int system_bridge_delif(const char *bridge, const char *ifname);
int system_set_mtu(const char *ifname, int mtu);
int system_set_macaddr(const char *ifname, const char *mac);
int system_addr(const char *ifname, const ip_addr &a, bool add);
int system_route(const char *ifname, const ip_route &r, bool add);

// Kernel link state of a device: exists, lower-up.
struct link_state {
	bool exists = false;
	bool carrier = false;
	bool up = false;
	int mtu = 0;
	std::string mac;
	int master = 0;
};
link_state system_link_state(const char *ifname);
void system_fill_stats(blob_buf *b, const char *ifname);

// One link message of the kernel, as far as the daemon follows it.
struct link_event {
	bool del = false;
	int index = 0;
	unsigned flags = 0;
	std::string ifname;
};
// Parses one buffer read from the link monitor socket; calls `cb` per link message.
// Returns the number of messages, or -1 when the framing is broken.
int netlink_parse_links(const void *buf, size_t len,
                        const std::function<void(const link_event &)> &cb);
