// Tasks around one child process: the task ends when the child does;
// cancel and kill signal the child's whole process group.
#include <libsarn/runqueue.h>

#include <csignal>
#include <sys/wait.h>

namespace
{

void exited(sloop_process *proc, int status)
{
	runqueue_process *p = container_of(proc, runqueue_process, proc);
	p->status = status;
	runqueue_task_complete(&p->task);
}

void signal_group(runqueue_process *p, int sig)
{
	// the group holds its children too; a child that left it still hears
	if (kill(-p->proc.pid, sig) < 0)
		kill(p->proc.pid, sig);
}

} // namespace

extern "C" int runqueue_process_start(struct runqueue_process *p, const struct runqueue_command *s)
{
	p->status = -1;
	pid_t pid = runqueue_spawn(s);
	if (pid < 0) {
		p->status = W_EXITCODE(127, 0);
		runqueue_task_complete(&p->task);
		return pid;
	}
	p->proc.pid = pid;
	p->proc.cb = exited;
	sloop_process_add(&p->proc);
	return 0;
}

namespace
{

// A task whose child never started has nothing to signal: it ends here.
void stop(runqueue_task *t, int sig)
{
	runqueue_process *p = container_of(t, runqueue_process, task);
	if (p->proc.pending)
		signal_group(p, sig);
	else
		runqueue_task_complete(t);
}

} // namespace

extern "C" void runqueue_process_cancel_cb(struct runqueue *, struct runqueue_task *t)
{
	stop(t, SIGTERM);
}

extern "C" void runqueue_process_kill_cb(struct runqueue *, struct runqueue_task *t)
{
	stop(t, SIGKILL);
}
