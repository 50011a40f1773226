// Child processes of the daemon: handlers, protocol tasks and hotplug calls,
// each a runqueue task around one process whose output goes to the log.
#include "varnid.h"

#include <libsarn/slog.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

enum { start_pending, start_failed, start_ended };

// Tasks that start at once, beside each other.
runqueue *now_queue()
{
	static runqueue q;
	static bool ready = (runqueue_init(&q), q.max_running = 0, true);
	(void)ready;
	return &q;
}

void log_line(runqueue_output *o, const char *line, size_t)
{
	task *t = container_of(o, task, out);
	SLOG_NOTICE("%s (%d): %s", t->tag.c_str(), (int)t->rp.proc.pid, line);
}

// The daemon's environment with the task's variables added or replaced.
std::vector<std::string> environment(const std::vector<std::string> &extra)
{
	std::vector<std::string> env;
	for (char **e = environ; e && *e; e++) {
		const char *eq = strchr(*e, '=');
		size_t n = eq ? size_t(eq - *e) + 1 : strlen(*e);
		bool replaced = false;
		for (const std::string &x : extra)
			replaced |= x.compare(0, n, *e, n) == 0;
		if (!replaced)
			env.emplace_back(*e);
	}
	env.insert(env.end(), extra.begin(), extra.end());
	return env;
}

std::vector<char *> pointers(const std::vector<std::string> &v)
{
	std::vector<char *> p;
	for (const std::string &s : v)
		p.push_back(const_cast<char *>(s.c_str()));
	p.push_back(nullptr);
	return p;
}

void fail(task *t)
{
	t->rp.status = W_EXITCODE(127, 0);
	runqueue_task_complete(&t->rp.task);
}

void run_cb(runqueue *, runqueue_task *rt)
{
	task *t = task_of(rt);
	if (t->prepare && !t->prepare(*t)) {
		t->rp.status = TASK_DROPPED;
		runqueue_task_complete(rt);
		return;
	}
	if (t->argv.empty() || t->argv[0].empty()) {
		fail(t);
		return;
	}
	t->rp.proc.pid = 0;
	int w = runqueue_output_open(&t->out);
	if (w < 0) {
		SLOG_WARN("Failed to run %s: %s", t->argv[0].c_str(), strerror(-w));
		fail(t);
		return;
	}
	std::vector<std::string> env = environment(t->env);
	std::vector<char *> argv = pointers(t->argv), envp = pointers(env);
	runqueue_command cmd = RUNQUEUE_COMMAND_INIT;
	cmd.argv = argv.data();
	cmd.envp = envp.data();
	cmd.out_fd = cmd.err_fd = w;
	int err = runqueue_process_start(&t->rp, &cmd);
	close(w);
	if (err < 0)
		SLOG_WARN("Failed to run %s: %s", t->argv[0].c_str(), strerror(-err));
}

void complete_cb(runqueue *, runqueue_task *rt)
{
	task *t = task_of(rt);
	// What the child wrote before it ended is logged before its end is reported.
	runqueue_output_close(&t->out);
	int status = t->rp.status;
	if (int *result = t->start_result) {
		// Completed inside task_start: a start that failed is its caller's
		// to handle; anything else is reported as usual.
		t->start_result = nullptr;
		*result = status != TASK_DROPPED && !t->rp.proc.pid ? start_failed : start_ended;
		if (*result == start_failed)
			return;
	}
	// `done` may free the task.
	auto done = t->done;
	if (done)
		done(*t, status);
}

const runqueue_task_type process_type = {
        "varnid-process",
        run_cb,
        runqueue_process_cancel_cb,
        runqueue_process_kill_cb,
};

} // namespace

task *task_of(runqueue_task *rt)
{
	return container_of(container_of(rt, runqueue_process, task), task, rp);
}

int task_start(task &t, const std::vector<std::string> &argv, const std::vector<std::string> &env,
               const char *tag, runqueue *q, int cancel_ms)
{
	if (t.running())
		return -EALREADY;
	t.argv = argv;
	t.env = env;
	t.tag = tag ? tag : argv.empty() ? "" : argv[0];
	t.rp = runqueue_process{};
	t.rp.task.type = &process_type;
	t.rp.task.cancel_timeout = cancel_ms;
	t.rp.task.complete = complete_cb;
	t.rp.status = TASK_DROPPED;
	t.out.line = log_line;
	t.out.fd.fd = -1;
	int result = start_pending;
	t.start_result = &result;
	int err = runqueue_task_add(q ? q : now_queue(), &t.rp.task);
	// `done` may have freed the task already: look at it only when it has
	// not ended.
	if (result == start_pending)
		t.start_result = nullptr;
	if (err < 0)
		return err;
	return result == start_failed ? -ENOEXEC : 0;
}

void task_signal(task &t, int sig)
{
	if (t.running() && t.rp.proc.pending && t.rp.proc.pid > 0)
		kill(t.rp.proc.pid, sig);
}

void task_cancel(task &t)
{
	if (t.running())
		runqueue_task_cancel(&t.rp.task);
}

void task_detach(task &t)
{
	if (!t.running())
		return;
	if (t.rp.proc.pending)
		sloop_process_delete(&t.rp.proc);
	t.done = nullptr;
	runqueue_task_complete(&t.rp.task);
}

void task_queue_drop(runqueue *q)
{
	// A waiting task that gets its turn while the others end declines it.
	runqueue_task *rt;
	list_for_each_entry(rt, &q->waiting, list)
	{
		task_of(rt)->prepare = [](task &) { return false; };
	}
	for (list_head *l : {&q->running, &q->waiting})
		while (!list_empty(l)) {
			rt = list_first_entry(l, runqueue_task, list);
			task *t = task_of(rt);
			if (t->rp.proc.pending)
				sloop_process_delete(&t->rp.proc);
			t->rp.status = TASK_DROPPED;
			runqueue_task_complete(rt);
		}
}
