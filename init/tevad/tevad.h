// tevad: process 1 and service manager. Shared records and entry points.
#pragma once

#include <libsarn/blobval.h>
#include <libsarn/runqueue.h>
#include <libsarn/sloop.h>
#include <libvesk.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---- child processes (spawn.cpp) ----
struct spawn_opts {
	std::vector<std::string> argv;
	std::vector<std::string> env; // NAME=value; the whole environment
	int out_fd = -1, err_fd = -1; // -1: /dev/null
	std::string user, group;
	int nice = 0;
	std::map<std::string, std::string> limits;
};
// Starts a child as `o` describes, in a session of its own, through
// `start` (runqueue_spawn, or a process task's start); -1 when the user
// or group is unknown, else what `start` returned.
int spawn_with(const spawn_opts &o, const std::function<int(const runqueue_command &)> &start);
pid_t spawn(const spawn_opts &o);
// The environment every child starts from.
std::vector<std::string> base_env();
// Whether NAME=value is safe to hand to a root process from a bus caller.
bool env_entry_ok(const std::string &entry);

// ---- one-job-at-a-time queues (queue.cpp) ----
struct job {
	runqueue_process p{};
	std::string name; // for the log
	spawn_opts opts;
	int term_ms = 0; // SIGTERM after this long (0: never)
	int kill_ms = 0; // then SIGKILL after this much more
	std::function<void(int status)> done;
};
extern runqueue rc_queue, trigger_queue, hotplug_queue;
void queues_init();
void queue_add(runqueue &q, std::unique_ptr<job> j);

// ---- services and instances (service.cpp, instance.cpp) ----
struct service;

struct instance {
	service *svc = nullptr;
	std::string name;
	std::string label;         // "service::instance"
	blob_attr *desc = nullptr; // the instance table as received (owned)
	std::string key;           // what a reload compares: description and file digests

	// parsed description
	std::vector<std::string> command;
	std::vector<std::string> env;
	std::vector<std::string> files;
	std::string user, group, pidfile;
	bool log_stdout = false, log_stderr = false;
	bool respawn = false;
	unsigned respawn_threshold = 3600, respawn_delay = 5, respawn_retry = 5;
	int nice = 0, term_timeout = 5;
	std::map<std::string, std::string> limits;
	std::vector<std::string> watch;
	blob_attr *data = nullptr, *triggers = nullptr; // inside desc

	// run time
	sloop_process proc{};
	sloop_timeout timer{}; // respawn delay or SIGKILL
	bool running = false, stopping = false, restart = false, removed = false;
	bool halted = false; // gave up after crashes, or stopped on purpose
	unsigned crashes = 0;
	time_t started = 0;
	struct log_pipe *out = nullptr, *err = nullptr;

	instance() = default;
	instance(const instance &) = delete;
	~instance()
	{
		free(desc);
	}
};

struct service {
	std::string name, script;
	std::map<std::string, std::unique_ptr<instance>> instances;
	blob_attr *triggers = nullptr, *validate = nullptr, *data = nullptr; // owned copies
	bool autostart = true;
};

extern std::map<std::string, std::unique_ptr<service>> services;

// Applies a service description; `add` keeps instances it does not name.
int service_update(blob_attr *msg, bool add);
int service_delete(const char *name, const char *inst);
service *service_find(const char *name);
void service_stop_all();
bool service_any_running();

// Parses an instance table; false when it is unusable.
bool instance_parse(instance &in, blob_attr *table);
void instance_start(instance &in);
void instance_stop(instance &in, bool restart);
void instance_free(instance *in); // stop if needed, free once it ended
void instance_dump(blob_buf *b, instance &in, bool verbose);

// instance_log.cpp: pipes from an instance's stdout/stderr into the log
struct log_pipe;
log_pipe *log_pipe_open(const std::string &ident, int prio, int &child_fd);
void log_pipe_set_pid(log_pipe *lp, pid_t pid);
void log_pipe_close(log_pipe *lp); // after the last output was read

// syslog_line.cpp: one syslog line under an identity of our choosing
void syslog_line(int prio, const std::string &ident, pid_t pid, const std::string &msg);

// ---- triggers (trigger.cpp) and watched objects (watch.cpp) ----
void trigger_event(const char *type, blob_attr *data);
int trigger_default_delay();
void watch_update(); // subscribe to every object named in an instance's watch list
void watch_object_added(const char *path, uint32_t id);
void watch_init(vesk_context *ctx);

// ---- bus (bus.cpp) and its objects ----
extern vesk_context *bus_ctx;
void bus_connect_start(std::function<void()> connected);
void service_object_add(vesk_context *ctx);
void system_object_add(vesk_context *ctx);
void hotplug_objects_add(vesk_context *ctx);

// ---- hotplug and buttons ----
void hotplug_run_family(const std::string &family, const std::vector<std::string> &env);
void uevent_init();
void button_event(blob_attr *vars);

// ---- rc links, inittab, states (rcd.cpp, inittab.cpp, state.cpp) ----
// Runs every link of /etc/rc.d starting with `prefix` with `action`, in
// name order, each as one job of the rc queue; `done` follows the last.
void rc_run(const char *prefix, const char *action, int term_ms, int kill_ms,
            std::function<void()> done);
void inittab_run(std::function<void()> done);

enum state_id { STATE_EARLY, STATE_VESK, STATE_INIT, STATE_RUNNING, STATE_SHUTDOWN, STATE_HALT };
extern state_id state;
extern bool halt_poweroff;
void state_enter(state_id s);
void state_shutdown(bool poweroff);
void signals_init();

// watchdog.cpp
void watchdog_init();
void watchdog_close();

extern std::string boot_time_text;
