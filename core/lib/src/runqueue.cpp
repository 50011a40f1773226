// The task queue: waiting tasks start in order as running ones end, within
// the queue's limit; time-outs cancel, then kill.
#include <libsarn/runqueue.h>

#include <cerrno>

namespace
{

void start_waiting(runqueue *q)
{
	// A task may complete, or add others, from its run callback: only the
	// outermost call starts tasks, and it sees what they did.
	if (q->starting)
		return;
	q->starting = true;
	while (!list_empty(&q->waiting) && (q->max_running <= 0 || q->n_running < q->max_running)) {
		runqueue_task *t = list_first_entry(&q->waiting, runqueue_task, list);
		list_move_tail(&t->list, &q->running);
		q->n_waiting--;
		q->n_running++;
		t->running = true;
		if (t->run_timeout > 0)
			sloop_timeout_set(&t->timeout, t->run_timeout);
		if (t->type && t->type->run)
			t->type->run(q, t);
		else
			runqueue_task_complete(t);
	}
	q->starting = false;
}

void task_timeout(sloop_timeout *tm)
{
	runqueue_task *t = container_of(tm, runqueue_task, timeout);
	if (!t->cancelled)
		runqueue_task_cancel(t);
	else
		runqueue_task_kill(t);
}

} // namespace

extern "C" void runqueue_init(struct runqueue *q)
{
	INIT_LIST_HEAD(&q->waiting);
	INIT_LIST_HEAD(&q->running);
	q->n_waiting = q->n_running = 0;
	q->starting = false;
}

extern "C" int runqueue_task_add(struct runqueue *q, struct runqueue_task *t)
{
	if (t->queued)
		return -EALREADY;
	t->q = q;
	t->queued = true;
	t->running = t->cancelled = t->killed = false;
	t->timeout.cb = task_timeout;
	list_add_tail(&t->list, &q->waiting);
	q->n_waiting++;
	start_waiting(q);
	return 0;
}

extern "C" void runqueue_task_complete(struct runqueue_task *t)
{
	if (!t->queued)
		return;
	runqueue *q = t->q;
	sloop_timeout_cancel(&t->timeout);
	list_del(&t->list);
	if (t->running)
		q->n_running--;
	else
		q->n_waiting--;
	t->queued = t->running = false;
	if (t->complete)
		t->complete(q, t); // may free t
	start_waiting(q);
	if (!q->n_running && !q->n_waiting && q->empty_cb)
		q->empty_cb(q);
}

extern "C" void runqueue_task_cancel(struct runqueue_task *t)
{
	if (!t->queued)
		return;
	if (!t->running) {
		t->cancelled = true;
		runqueue_task_complete(t);
		return;
	}
	if (t->cancelled)
		return;
	t->cancelled = true;
	sloop_timeout_cancel(&t->timeout);
	if (!t->type || !t->type->cancel) {
		runqueue_task_kill(t);
		return;
	}
	// armed first: the callback may complete the task at once
	if (t->cancel_timeout > 0)
		sloop_timeout_set(&t->timeout, t->cancel_timeout);
	t->type->cancel(t->q, t);
}

extern "C" void runqueue_task_kill(struct runqueue_task *t)
{
	if (!t->queued)
		return;
	t->cancelled = true;
	if (!t->running) {
		runqueue_task_complete(t);
		return;
	}
	if (t->killed)
		return;
	t->killed = true;
	sloop_timeout_cancel(&t->timeout);
	if (t->type && t->type->kill)
		t->type->kill(t->q, t);
	else
		runqueue_task_complete(t);
}

namespace
{

void end_all(runqueue *q, void (*end)(runqueue_task *))
{
	// Waiting tasks are dropped without letting the next ones start.
	bool was_starting = q->starting;
	q->starting = true;
	while (!list_empty(&q->waiting))
		end(list_first_entry(&q->waiting, runqueue_task, list));
	q->starting = was_starting;
	// Running ones may complete at once; walk a snapshot.
	LIST_HEAD(todo);
	list_splice_tail_init(&q->running, &todo);
	while (!list_empty(&todo)) {
		runqueue_task *t = list_first_entry(&todo, runqueue_task, list);
		list_move_tail(&t->list, &q->running);
		end(t);
	}
}

} // namespace

extern "C" void runqueue_cancel(struct runqueue *q)
{
	end_all(q, runqueue_task_cancel);
}

extern "C" void runqueue_kill(struct runqueue *q)
{
	end_all(q, runqueue_task_kill);
}
