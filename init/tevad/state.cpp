// The boot states of process 1 and the orderly stop.
//
// early: uevents and the watchdog; vesk: the bus daemon as first service
// and the connection to it; init: the inittab's sysinit entry; running;
// shutdown: the stop links, then every process is ended; halt: restart or
// power off (inside a PID namespace: process 1 ends, which ends the device).
#include "tevad.h"

#include <libsarn/slog.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <unistd.h>

state_id state = STATE_EARLY;
bool halt_poweroff;

namespace
{

const char *const state_names[] = {"early", "vesk", "init", "running", "shutdown", "halt"};

sloop_timeout kill_timer;
int kill_stage;

void start_bus_daemon()
{
	// the daemon runs as its own user when the image has it
	const char *user = getpwnam("vesk") ? "vesk" : nullptr;
	mkdir("/var/run/vesk", 0755);
	if (passwd *pw = user ? getpwnam(user) : nullptr)
		(void)!chown("/var/run/vesk", pw->pw_uid, pw->pw_gid);
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "name", "vesk");
	void *is = blobval_open_table(&b, "instances");
	void *i = blobval_open_table(&b, "instance1");
	void *c = blobval_open_array(&b, "command");
	blobval_add_string(&b, nullptr, "/sbin/veskd");
	blobval_close_array(&b, c);
	void *r = blobval_open_array(&b, "respawn");
	blobval_add_u32(&b, nullptr, 3600);
	blobval_add_u32(&b, nullptr, 1);
	blobval_add_u32(&b, nullptr, 0);
	blobval_close_array(&b, r);
	if (user)
		blobval_add_string(&b, "user", user);
	blobval_add_bool(&b, "stderr", true);
	blobval_close_table(&b, i);
	blobval_close_table(&b, is);
	service_update(b.head, false);
	blob_buf_free(&b);
}

void halt_now()
{
	state_enter(STATE_HALT);
}

void kill_step(sloop_timeout *t)
{
	// only process 1 may end every process: elsewhere that would be the host's
	bool pid1 = getpid() == 1;
	if (kill_stage == 0) {
		slog(LOG_NOTICE, "- SIGTERM processes -");
		if (pid1)
			kill(-1, SIGTERM);
		kill_stage = 1;
		sloop_timeout_set(t, 1000);
	} else if (kill_stage == 1) {
		slog(LOG_NOTICE, "- SIGKILL processes -");
		if (pid1)
			kill(-1, SIGKILL);
		kill_stage = 2;
		sloop_timeout_set(t, 1000);
	} else {
		halt_now();
	}
}

void after_stop_scripts()
{
	service_stop_all();
	kill_stage = 0;
	kill_timer.cb = kill_step;
	kill_step(&kill_timer);
}

void on_signal(sloop_signal *s)
{
	switch (s->signo) {
	case SIGTERM:
	case SIGINT:
		state_shutdown(false);
		break;
	default: // SIGUSR1, SIGUSR2, SIGPWR
		state_shutdown(true);
		break;
	}
}

sloop_signal signal_recs[] = {
        {{}, false, on_signal, SIGTERM}, {{}, false, on_signal, SIGINT},
        {{}, false, on_signal, SIGUSR1}, {{}, false, on_signal, SIGUSR2},
        {{}, false, on_signal, SIGPWR},
};

} // namespace

bool in_initial_pid_ns()
{
	// the kernel's thread starter is visible only from the first namespace
	std::ifstream f("/proc/2/stat");
	std::string pid, comm, st, ppid;
	if (!(f >> pid >> comm >> st >> ppid) || comm != "(kthreadd)" || ppid != "0")
		return false;
	char buf[16];
	return readlink("/proc/2/exe", buf, sizeof(buf)) < 0;
}

void signals_init()
{
	for (auto &r : signal_recs)
		sloop_signal_add(&r);
	signal(SIGHUP, SIG_IGN);
	signal(SIGPIPE, SIG_IGN);
}

void state_enter(state_id s)
{
	if (s < state && s != STATE_EARLY)
		return;
	state = s;
	slog(LOG_INFO, "- %s -", state_names[s]);
	switch (s) {
	case STATE_EARLY:
		watchdog_init();
		uevent_init();
		state_enter(STATE_VESK);
		break;
	case STATE_VESK:
		start_bus_daemon();
		bus_connect_start([] { state_enter(STATE_INIT); });
		break;
	case STATE_INIT:
		inittab_run([] { state_enter(STATE_RUNNING); });
		break;
	case STATE_RUNNING:
		break;
	case STATE_SHUTDOWN:
		rc_run("K", "shutdown", 15000, 10000, after_stop_scripts);
		break;
	case STATE_HALT:
		sync();
		watchdog_close();
		if (getpid() == 1 && in_initial_pid_ns()) {
			reboot(halt_poweroff ? RB_POWER_OFF : RB_AUTOBOOT);
		}
		// in a namespace, or not process 1: ending is the halt
		sloop_end();
		break;
	}
}

void state_shutdown(bool poweroff)
{
	if (state >= STATE_SHUTDOWN)
		return;
	halt_poweroff = poweroff;
	slog(LOG_NOTICE, "- %s requested -", poweroff ? "power off" : "reboot");
	state_enter(STATE_SHUTDOWN);
}
