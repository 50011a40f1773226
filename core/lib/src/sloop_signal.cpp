// Signals through the loop: the handler sets a flag per signal and wakes
// the loop through its self-pipe; the callbacks run from the loop, where
// they may change any registration.
#include "sloop_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{

LIST_HEAD(signals);
// The records whose callbacks are about to run (still registered).
LIST_HEAD(due);

volatile sig_atomic_t arrived[NSIG];
volatile sig_atomic_t any_arrived;

struct saved_action {
	struct sigaction sa;
	bool set;
};
saved_action saved[NSIG];

void on_signal(int signo)
{
	if (signo > 0 && signo < NSIG)
		arrived[signo] = 1;
	any_arrived = 1;
	sloop_internal::wake();
}

bool watched(int signo)
{
	sloop_signal *s;
	list_for_each_entry(s, &signals, list) if (s->signo == signo) return true;
	list_for_each_entry(s, &due, list) if (s->signo == signo) return true;
	return false;
}

void restore(int signo)
{
	if (!saved[signo].set)
		return;
	sigaction(signo, &saved[signo].sa, nullptr);
	saved[signo].set = false;
	arrived[signo] = 0;
}

} // namespace

namespace sloop_internal
{

void run_signals()
{
	if (!any_arrived)
		return;
	any_arrived = 0;
	for (int signo = 1; signo < NSIG; signo++) {
		if (!arrived[signo])
			continue;
		arrived[signo] = 0;
		// A callback may delete itself or others: walk a snapshot of
		// the records registered for this signal, one at a time.
		sloop_signal *s, *tmp;
		list_for_each_entry_safe(s, tmp, &signals, list) if (s->signo == signo)
		        list_move_tail(&s->list, &due);
		while (!list_empty(&due)) {
			s = list_first_entry(&due, sloop_signal, list);
			list_move_tail(&s->list, &signals);
			if (s->cb)
				s->cb(s);
		}
	}
}

void drop_signals()
{
	list_splice_tail_init(&due, &signals);
	while (!list_empty(&signals)) {
		sloop_signal *s = list_first_entry(&signals, sloop_signal, list);
		list_del(&s->list);
		s->pending = false;
		restore(s->signo);
	}
	any_arrived = 0;
}

} // namespace sloop_internal

extern "C" int sloop_signal_add(struct sloop_signal *s)
{
	if (!sloop_internal::initialised())
		return -EINVAL;
	if (s->pending)
		return -EALREADY;
	if (s->signo <= 0 || s->signo >= NSIG || s->signo == SIGKILL || s->signo == SIGSTOP ||
	    s->signo == SIGCHLD)
		return -EINVAL;
	if (!watched(s->signo)) {
		struct sigaction sa;
		memset(&sa, 0, sizeof(sa));
		sa.sa_handler = on_signal;
		sa.sa_flags = SA_RESTART;
		sigemptyset(&sa.sa_mask);
		if (sigaction(s->signo, &sa, &saved[s->signo].sa) < 0)
			return -errno;
		saved[s->signo].set = true;
	}
	list_add_tail(&s->list, &signals);
	s->pending = true;
	return 0;
}

extern "C" int sloop_signal_delete(struct sloop_signal *s)
{
	if (!s->pending)
		return -1;
	list_del(&s->list);
	s->pending = false;
	if (!watched(s->signo))
		restore(s->signo);
	return 0;
}
