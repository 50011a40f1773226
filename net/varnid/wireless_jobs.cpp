// Setup and teardown of radios by their driver handlers, one handler run at
// a time, in the order asked (a radio waits in the queue once, with the
// last thing asked of it):
//   <script> <driver> setup|teardown <radio> '<json>'
#include "wireless_radio.h"

#include <libsarn/slog.h>

#include <csignal>

namespace
{

// One handler run for a radio; it decides what to run when its turn comes.
struct job {
	task t;
	std::string radio;
	bool setup;
};

runqueue *jobs()
{
	static runqueue q;
	static bool ready = (runqueue_init(&q), q.max_running = 1, true);
	(void)ready;
	return &q;
}

std::string runner_radio;
bool runner_setup = false;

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

// The radio may have gone, lost its handler or been asked something else
// while the job waited.
bool prepare(task &t)
{
	job *j = container_of(&t, job, t);
	wl_radio *r = wl_find_radio(j->radio);
	wl_driver *d = r ? wl_driver_of(*r) : nullptr;
	if (!r || !d || (j->setup && r->state != WL_SETUP))
		return false;
	runner_radio = r->name;
	runner_setup = j->setup;
	t.argv = {d->script, d->name, j->setup ? "setup" : "teardown", r->name,
	          wl_setup_message(*r)};
	t.tag = d->name + "(" + r->name + ")";
	return true;
}

void job_done(task &t, int status)
{
	delete container_of(&t, job, t);
	if (status == TASK_DROPPED)
		return;
	wl_radio *r = wl_find_radio(runner_radio);
	bool setup = runner_setup;
	runner_radio.clear();
	if (r) {
		if (setup && r->state == WL_SETUP && !r->got_up)
			wl_setup_failed(*r);
		else if (!setup && r->state == WL_TEARDOWN)
			teardown_done(*r);
	}
}

} // namespace

const std::string &wl_running_radio()
{
	return runner_radio;
}

void wl_queue_job(wl_radio &r, bool setup)
{
	runqueue_task *rt;
	list_for_each_entry(rt, &jobs()->waiting, list)
	{
		job *j = container_of(task_of(rt), job, t);
		if (j->radio == r.name) {
			j->setup = setup;
			return;
		}
	}
	auto *j = new job;
	j->radio = r.name;
	j->setup = setup;
	j->t.prepare = prepare;
	j->t.done = job_done;
	if (task_start(j->t, {}, {}, nullptr, jobs()) < 0) {
		// It ran at once and could not start.
		delete j;
		runner_radio.clear();
		if (wl_radio *rr = wl_find_radio(r.name)) {
			if (setup)
				wl_setup_failed(*rr);
			else
				teardown_done(*rr);
		}
	}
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

void wireless_jobs_drop()
{
	task_queue_drop(jobs());
	runner_radio.clear();
}
