// Setup and teardown of radios by their driver handlers, one handler run at
// a time, in the order asked (a radio waits in the queue once, with the
// last thing asked of it):
//   <script> <driver> setup|teardown <radio> '<json>'
#include "wireless_radio.h"

#include <libsarn/slog.h>

#include <csignal>
#include <deque>

namespace
{

struct job {
	std::string radio;
	bool setup;
};
std::deque<job> jobs;
task runner;
std::string runner_radio;
bool runner_setup = false;

void run_next();

void teardown_done(wl_radio &r)
{
	wl_kill_processes(r, SIGTERM, false);
	r.procs.clear();
	wl_leave_bridges(r);
	r.state = WL_DOWN;
	r.got_up = false;
	if (r.restart) {
		r.restart = false;
		if (r.autostart)
			wl_start_setup(r);
	}
}

void job_done(task &, int)
{
	wl_radio *r = wl_find_radio(runner_radio);
	bool setup = runner_setup;
	runner_radio.clear();
	if (r) {
		if (setup && r->state == WL_SETUP && !r->got_up)
			wl_setup_failed(*r);
		else if (!setup && r->state == WL_TEARDOWN)
			teardown_done(*r);
	}
	run_next();
}

void run_next()
{
	if (runner.running() || jobs.empty())
		return;
	job j = jobs.front();
	jobs.pop_front();
	wl_radio *r = wl_find_radio(j.radio);
	wl_driver *d = r ? wl_driver_of(*r) : nullptr;
	if (!r || !d) {
		run_next();
		return;
	}
	if (j.setup && r->state != WL_SETUP) {
		run_next();
		return;
	}
	runner_radio = r->name;
	runner_setup = j.setup;
	runner.done = job_done;
	std::vector<std::string> argv = {d->script, d->name, j.setup ? "setup" : "teardown",
	                                 r->name, wl_setup_message(*r)};
	std::string tag = d->name + "(" + r->name + ")";
	if (task_start(runner, argv, {}, tag.c_str()) < 0) {
		runner_radio.clear();
		if (j.setup)
			wl_setup_failed(*r);
		else
			teardown_done(*r);
		run_next();
	}
}

} // namespace

const std::string &wl_running_radio()
{
	return runner_radio;
}

void wl_queue_job(wl_radio &r, bool setup)
{
	for (auto &j : jobs)
		if (j.radio == r.name) {
			j.setup = setup;
			return;
		}
	jobs.push_back({r.name, setup});
	run_next();
}

void wl_start_setup(wl_radio &r)
{
	if (r.disabled || !wl_driver_of(r))
		return;
	r.state = WL_SETUP;
	r.got_up = false;
	wl_queue_job(r, true);
}

void wl_start_teardown(wl_radio &r, bool restart)
{
	r.restart = restart;
	if (r.state == WL_DOWN) {
		if (restart)
			wl_start_setup(r);
		return;
	}
	r.state = WL_TEARDOWN;
	wl_queue_job(r, false);
}

void wl_setup_failed(wl_radio &r)
{
	if (r.retry > 0) {
		r.retry--;
		SLOG_NOTICE("Wireless device '%s' setup failed, retrying", r.name.c_str());
		wl_start_teardown(r, true);
		return;
	}
	SLOG_WARN("Wireless device '%s' setup failed", r.name.c_str());
	r.retry_setup_failed = true;
	wl_start_teardown(r, false);
}
