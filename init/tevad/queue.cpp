// The queues that run one job at a time: rc scripts, trigger commands and
// hotplug actions. A job that outlives its time gets SIGTERM, then SIGKILL.
#include "tevad.h"

#include <libsarn/slog.h>

#include <signal.h>
#include <sys/wait.h>

job_queue rc_queue{"rc", {}, {}, {}};
job_queue trigger_queue{"trigger", {}, {}, {}};
job_queue hotplug_queue{"hotplug", {}, {}, {}};

namespace {

void next(job_queue &q);

// which queue a running job belongs to
job_queue *queue_of(job *j)
{
	for (job_queue *q : {&rc_queue, &trigger_queue, &hotplug_queue})
		if (q->running.get() == j)
			return q;
	return nullptr;
}

void job_exited(sloop_process *p, int status)
{
	job *j = owned<sloop_process, job>::of(p);
	sloop_timeout_cancel(&j->timer.rec);
	job_queue *q = queue_of(j);
	std::unique_ptr<job> mine = q ? std::move(q->running) : nullptr;
	if (j->done)
		j->done(status);
	if (q)
		next(*q);
}

// A job starts a session of its own: its group holds its children and the
// holders of the locks it took, which must end with it.
void signal_job(job *j, int sig)
{
	if (kill(-j->proc.rec.pid, sig) < 0)
		kill(j->proc.rec.pid, sig);
}

void job_timer(sloop_timeout *t)
{
	job *j = owned<sloop_timeout, job>::of(t);
	if (j->stage == 0) {
		slog(LOG_WARNING, "%s took too long, terminating", j->name.c_str());
		signal_job(j, SIGTERM);
		j->stage = 1;
		if (j->kill_ms > 0)
			sloop_timeout_set(&j->timer.rec, j->kill_ms);
	} else {
		slog(LOG_WARNING, "%s did not end, killing", j->name.c_str());
		signal_job(j, SIGKILL);
	}
}

void next(job_queue &q)
{
	while (!q.running && !q.waiting.empty()) {
		q.running = std::move(q.waiting.front());
		q.waiting.pop_front();
		job *j = q.running.get();
		j->proc.owner = j;
		j->proc.rec.cb = job_exited;
		j->timer.owner = j;
		j->timer.rec.cb = job_timer;
		pid_t pid = spawn(j->opts);
		if (pid < 0) {
			slog(LOG_ERR, "failed to start %s", j->name.c_str());
			std::unique_ptr<job> failed = std::move(q.running);
			if (failed->done)
				failed->done(W_EXITCODE(127, 0));
			continue;
		}
		j->proc.rec.pid = pid;
		sloop_process_add(&j->proc.rec);
		if (j->term_ms > 0)
			sloop_timeout_set(&j->timer.rec, j->term_ms);
	}
	if (!q.running && q.waiting.empty() && q.idle)
		q.idle();
}

} // namespace

void queue_add(job_queue &q, std::unique_ptr<job> j)
{
	q.waiting.push_back(std::move(j));
	next(q);
}

bool queue_busy(const job_queue &q)
{
	return q.running || !q.waiting.empty();
}
