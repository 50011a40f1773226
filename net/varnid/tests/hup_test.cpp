// SIGHUP reaches the daemon's reload through the loop: thousands of
// signals arriving while the loop is busy arming, cancelling and firing
// timers must leave the timer list whole and run the reload from the loop
// only.
#include "hup.h"

#include <libsarn/sloop.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int n_timers = 64;
constexpr int n_signals = 20000;

sloop_timeout timers[n_timers];
int fired[n_timers];
int reloads;
bool in_timer;
bool reload_in_timer;
bool sender_done;
sloop_process sender;

void churn(sloop_timeout *t)
{
	in_timer = true;
	int i = int(t - timers);
	fired[i]++;
	// Re-arm this one and move two others around: the list is edited all the time.
	sloop_timeout_set(t, 0);
	sloop_timeout_cancel(&timers[(i + 7) % n_timers]);
	sloop_timeout_set(&timers[(i + 7) % n_timers], i % 3);
	sloop_timeout_set(&timers[(i + 13) % n_timers], 0);
	in_timer = false;
}

// Every armed timer is linked both ways, and the ring through them closes.
bool timers_linked()
{
	for (sloop_timeout &t : timers) {
		if (!t.pending || t.list.next->prev != &t.list || t.list.prev->next != &t.list)
			return false;
	}
	int steps = 0;
	for (list_head *p = timers[0].list.next; p != &timers[0].list; p = p->next)
		if (++steps > 4 * n_timers)
			return false;
	return true;
}

void reload()
{
	reloads++;
	reload_in_timer |= in_timer;
}

} // namespace

TEST(Hup, SignalsDuringTimerDispatch)
{
	// A broken timer list makes the loop spin for ever: end the test then.
	alarm(100);
	ASSERT_EQ(sloop_init(), 0);
	ASSERT_EQ(reload_on_hup(reload), 0);
	for (int i = 0; i < n_timers; i++) {
		timers[i].cb = churn;
		sloop_timeout_set(&timers[i], 0);
	}
	pid_t parent = getpid();
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		// Spread out, so that most arrive one by one in the middle of the loop's work.
		for (int i = 0; i < n_signals; i++) {
			kill(parent, SIGHUP);
			usleep(20);
		}
		_exit(0);
	}
	sender.pid = pid;
	sender.cb = [](sloop_process *, int) {
		sender_done = true;
		sloop_end();
	};
	sloop_process_add(&sender);
	sloop_run();
	sloop_cancelled = false;
	ASSERT_TRUE(sender_done);
	// The last signal's reload may still be on its way through the loop.
	int before = reloads;
	for (int i = 0; i < 100 && reloads == before; i++)
		sloop_run_timeout(10);
	EXPECT_GT(reloads, 0);
	EXPECT_TRUE(timers_linked());
	EXPECT_FALSE(reload_in_timer);
	for (int i = 0; i < n_timers; i++) {
		EXPECT_GT(fired[i], 0) << i;
		sloop_timeout_cancel(&timers[i]);
	}
	sloop_done();
	alarm(0);
}
