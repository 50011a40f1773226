// Child processes: SIGCHLD only wakes the loop, which reaps every exited
// child with waitpid and reports each registered one once.
#include "sloop_internal.h"

#include <cerrno>
#include <sys/wait.h>

namespace
{

LIST_HEAD(processes);

} // namespace

namespace sloop_internal
{

void reap_children()
{
	for (;;) {
		int status;
		pid_t pid = waitpid(-1, &status, WNOHANG);
		if (pid < 0 && errno == EINTR)
			continue;
		if (pid <= 0)
			return;
		sloop_process *p, *tmp;
		list_for_each_entry_safe(p, tmp, &processes, list)
		{
			if (p->pid != pid)
				continue;
			list_del(&p->list);
			p->pending = false;
			if (p->cb)
				p->cb(p, status);
			break;
		}
	}
}

void drop_processes()
{
	while (!list_empty(&processes)) {
		sloop_process *p = list_first_entry(&processes, sloop_process, list);
		list_del(&p->list);
		p->pending = false;
	}
}

} // namespace sloop_internal

extern "C" int sloop_process_add(struct sloop_process *p)
{
	if (p->pending)
		return -EALREADY;
	if (p->pid <= 0)
		return -EINVAL;
	list_add_tail(&p->list, &processes);
	p->pending = true;
	return 0;
}

extern "C" int sloop_process_delete(struct sloop_process *p)
{
	if (!p->pending)
		return -1;
	list_del(&p->list);
	p->pending = false;
	return 0;
}
