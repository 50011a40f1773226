#include <libsarn/sloop.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct signal_fixture : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(sloop_init(), 0);
	}
	void TearDown() override
	{
		sloop_done();
	}
};

using sloop_signal_test = signal_fixture;

struct counted {
	sloop_signal sig{};
	int calls = 0;
	sloop_signal *delete_other = nullptr;
	bool end = false;
};

void count_cb(sloop_signal *s)
{
	auto *c = container_of(s, counted, sig);
	c->calls++;
	if (c->delete_other)
		sloop_signal_delete(c->delete_other);
	if (c->end)
		sloop_end();
}

void end_cb(sloop_timeout *)
{
	sloop_end();
}

TEST_F(sloop_signal_test, handler_only_records_and_the_loop_runs_the_callback_once)
{
	counted c;
	c.sig.signo = SIGHUP;
	c.sig.cb = count_cb;
	c.end = true;
	ASSERT_EQ(sloop_signal_add(&c.sig), 0);
	EXPECT_EQ(sloop_signal_add(&c.sig), -EALREADY);
	raise(SIGHUP);
	raise(SIGHUP);
	raise(SIGHUP);
	// nothing ran in the handler
	EXPECT_EQ(c.calls, 0);
	sloop_timeout guard{};
	guard.cb = end_cb;
	sloop_timeout_set(&guard, 5000);
	sloop_run();
	EXPECT_EQ(c.calls, 1);
	EXPECT_TRUE(guard.pending);
	sloop_timeout_cancel(&guard);
	sloop_signal_delete(&c.sig);
}

TEST_F(sloop_signal_test, registrations_share_a_signal_and_delete_restores_the_old_action)
{
	signal(SIGUSR2, SIG_IGN);
	counted a, b;
	a.sig.signo = b.sig.signo = SIGUSR2;
	a.sig.cb = b.sig.cb = count_cb;
	a.delete_other = &b.sig; // b must not run once a deleted it
	a.end = true;
	ASSERT_EQ(sloop_signal_add(&a.sig), 0);
	ASSERT_EQ(sloop_signal_add(&b.sig), 0);
	raise(SIGUSR2);
	sloop_run_timeout(5000);
	EXPECT_EQ(a.calls, 1);
	EXPECT_EQ(b.calls, 0);
	EXPECT_FALSE(b.sig.pending);
	// a is still there: the handler too
	struct sigaction cur;
	sigaction(SIGUSR2, nullptr, &cur);
	EXPECT_NE(cur.sa_handler, SIG_IGN);
	sloop_signal_delete(&a.sig);
	sigaction(SIGUSR2, nullptr, &cur);
	EXPECT_EQ(cur.sa_handler, SIG_IGN);
	signal(SIGUSR2, SIG_DFL);
	// the loop's own child handling cannot be taken
	sloop_signal chld{};
	chld.signo = SIGCHLD;
	EXPECT_EQ(sloop_signal_add(&chld), -EINVAL);
}

TEST_F(sloop_signal_test, sigterm_with_a_registration_does_not_end_the_loop)
{
	counted c;
	c.sig.signo = SIGTERM;
	c.sig.cb = count_cb;
	ASSERT_EQ(sloop_signal_add(&c.sig), 0);
	raise(SIGTERM);
	sloop_run_timeout(100);
	EXPECT_EQ(c.calls, 1);
	EXPECT_FALSE(sloop_cancelled);
	sloop_signal_delete(&c.sig);
}

TEST_F(sloop_signal_test, a_record_taken_while_the_loop_runs_keeps_sigterm_after_the_run)
{
	static counted c;
	c = counted{};
	c.sig.signo = SIGTERM;
	c.sig.cb = count_cb;
	sloop_timeout take{};
	take.cb = [](sloop_timeout *) { ASSERT_EQ(sloop_signal_add(&c.sig), 0); };
	sloop_timeout_set(&take, 0);
	sloop_run_timeout(20);
	// the run's own SIGTERM handler did not come back over the record's
	raise(SIGTERM);
	sloop_run_timeout(50);
	EXPECT_EQ(c.calls, 1);
	EXPECT_FALSE(sloop_cancelled);
	sloop_signal_delete(&c.sig);
}

// Many timers re-arming themselves while another process floods us with
// signals; each signal callback edits the timer list, as a reload does.
struct storm {
	sloop_timeout timers[300];
	int fired[300];
	int rounds = 20;
	sloop_timeout reload{};
	int reloads = 0;
	sloop_signal hup{}, usr1{};
	int hup_calls = 0, usr1_calls = 0;
	sloop_process sender{};
	bool sender_done = false;
};
storm *st;

void storm_timer(sloop_timeout *t)
{
	int i = int(t - st->timers);
	if (++st->fired[i] < st->rounds)
		sloop_timeout_set(t, i % 3);
}

void storm_reload(sloop_timeout *)
{
	st->reloads++;
}

void storm_signal(sloop_signal *s)
{
	if (s == &st->hup)
		st->hup_calls++;
	else
		st->usr1_calls++;
	sloop_timeout_set(&st->reload, 0);
	// cancel and re-arm one of the timers in flight
	sloop_timeout *t = &st->timers[st->hup_calls % 300];
	if (t->pending) {
		sloop_timeout_cancel(t);
		sloop_timeout_set(t, 0);
	}
}

void storm_check(sloop_timeout *t)
{
	bool all = st->sender_done;
	for (int f : st->fired)
		all = all && f >= st->rounds;
	if (all)
		sloop_end();
	else
		sloop_timeout_set(t, 5);
}

void sender_exit(sloop_process *, int status)
{
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	st->sender_done = true;
}

TEST_F(sloop_signal_test, signal_storm_during_timer_dispatch)
{
	auto s = std::make_unique<storm>();
	st = s.get();
	for (int i = 0; i < 300; i++) {
		s->timers[i] = sloop_timeout{};
		s->timers[i].cb = storm_timer;
		s->fired[i] = 0;
		sloop_timeout_set(&s->timers[i], i % 5);
	}
	s->reload.cb = storm_reload;
	s->hup.signo = SIGHUP;
	s->hup.cb = storm_signal;
	s->usr1.signo = SIGUSR1;
	s->usr1.cb = storm_signal;
	ASSERT_EQ(sloop_signal_add(&s->hup), 0);
	ASSERT_EQ(sloop_signal_add(&s->usr1), 0);
	pid_t parent = getpid();
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		for (int i = 0; i < 3000; i++)
			kill(parent, i % 2 ? SIGHUP : SIGUSR1);
		_exit(0);
	}
	s->sender.pid = pid;
	s->sender.cb = sender_exit;
	sloop_process_add(&s->sender);
	sloop_timeout check{};
	check.cb = storm_check;
	sloop_timeout_set(&check, 5);
	sloop_timeout guard{};
	guard.cb = end_cb;
	sloop_timeout_set(&guard, 20000);
	sloop_run();
	EXPECT_TRUE(guard.pending) << "the loop did not finish";
	EXPECT_TRUE(s->sender_done);
	EXPECT_GE(s->hup_calls, 1);
	EXPECT_GE(s->usr1_calls, 1);
	EXPECT_LE(s->hup_calls + s->usr1_calls, 3000);
	EXPECT_GE(s->reloads, 1);
	for (int f : s->fired)
		EXPECT_EQ(f, s->rounds);
	sloop_timeout_cancel(&guard);
	sloop_timeout_cancel(&check);
	sloop_signal_delete(&s->hup);
	sloop_signal_delete(&s->usr1);
	// the signals arrive no more: default actions again
	struct sigaction cur;
	sigaction(SIGHUP, nullptr, &cur);
	EXPECT_EQ(cur.sa_handler, SIG_DFL);
}

} // namespace
