// The queues that run one job at a time: rc scripts, trigger commands and
// hotplug actions. A job that outlives its time gets SIGTERM, then SIGKILL.
#include "tevad.h"

#include <libsarn/slog.h>

#include <sys/wait.h>

runqueue rc_queue, trigger_queue, hotplug_queue;

namespace
{

job *job_of(runqueue_task *t)
{
	return container_of(container_of(t, runqueue_process, task), job, p);
}

void job_run(runqueue *, runqueue_task *t)
{
	job *j = job_of(t);
	// a failed start completes the task, and with it frees the job
	std::string name = j->name;
	bool reached = false;
	int r = spawn_with(j->opts, [j, &reached](const runqueue_command &c) {
		reached = true;
		return runqueue_process_start(&j->p, &c);
	});
	if (r >= 0)
		return;
	slog(LOG_ERR, "failed to start %s", name.c_str());
	if (!reached) {
		j->p.status = W_EXITCODE(127, 0);
		runqueue_task_complete(t);
	}
}

void job_cancel(runqueue *q, runqueue_task *t)
{
	slog(LOG_WARNING, "%s took too long, terminating", job_of(t)->name.c_str());
	runqueue_process_cancel_cb(q, t);
}

void job_kill(runqueue *q, runqueue_task *t)
{
	slog(LOG_WARNING, "%s did not end, killing", job_of(t)->name.c_str());
	runqueue_process_kill_cb(q, t);
}

void job_complete(runqueue *, runqueue_task *t)
{
	std::unique_ptr<job> mine(job_of(t));
	if (mine->done)
		mine->done(mine->p.status);
}

const runqueue_task_type job_type = {"job", job_run, job_cancel, job_kill};

} // namespace

void queues_init()
{
	for (runqueue *q : {&rc_queue, &trigger_queue, &hotplug_queue}) {
		runqueue_init(q);
		q->max_running = 1;
	}
}

void queue_add(runqueue &q, std::unique_ptr<job> j)
{
	j->p.task.type = &job_type;
	j->p.task.complete = job_complete;
	j->p.task.run_timeout = j->term_ms;
	j->p.task.cancel_timeout = j->kill_ms;
	runqueue_task_add(&q, &j.release()->p.task);
}
