#include <libsarn/sloop.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct loop_fixture : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(sloop_init(), 0);
	}
	void TearDown() override
	{
		sloop_done();
	}
};

using sloop_test = loop_fixture;

std::vector<std::string> log_;

struct named_timer {
	sloop_timeout t;
	const char *name;
	int rearm; // times left to re-arm itself
	named_timer *cancel_other;
};

void timer_cb(sloop_timeout *t)
{
	auto *nt = container_of(t, named_timer, t);
	log_.push_back(nt->name);
	if (nt->cancel_other)
		sloop_timeout_cancel(&nt->cancel_other->t);
	if (nt->rearm-- > 0)
		sloop_timeout_set(t, 1);
	else if (std::string(nt->name) == "end")
		sloop_end();
}

TEST_F(sloop_test, timers_fire_in_order_rearm_and_cancel)
{
	log_.clear();
	named_timer a{{}, "a", 0, nullptr}, b{{}, "b", 2, nullptr}, c{{}, "c", 0, nullptr},
	        d{{}, "d", 0, nullptr}, same1{{}, "same1", 0, nullptr},
	        same2{{}, "same2", 0, nullptr}, end{{}, "end", 0, nullptr};
	a.t.cb = b.t.cb = c.t.cb = d.t.cb = same1.t.cb = same2.t.cb = end.t.cb = timer_cb;
	// c cancels d, which would fire later.
	c.cancel_other = &d;
	sloop_timeout_set(&b.t, 20);
	sloop_timeout_set(&a.t, 10);
	sloop_timeout_set(&c.t, 30);
	sloop_timeout_set(&d.t, 40);
	sloop_timeout_set(&end.t, 200);
	// Equal expiries fire in arming order.
	same1.t.expiry = same2.t.expiry = a.t.expiry + 5000;
	sloop_timeout_add(&same1.t);
	sloop_timeout_add(&same2.t);
	EXPECT_EQ(sloop_timeout_add(&same2.t), -EALREADY);
	EXPECT_TRUE(d.t.pending);
	EXPECT_GT(sloop_timeout_remaining(&end.t), 100);
	sloop_run();
	// b's re-arms land wherever the clock puts them; the rest is fixed by expiry.
	std::vector<std::string> fixed;
	int b_runs = 0;
	for (auto &n : log_) {
		if (n == "b" && b_runs++)
			continue;
		fixed.push_back(n);
	}
	EXPECT_EQ(fixed, (std::vector<std::string>{"a", "same1", "same2", "b", "c", "end"}));
	EXPECT_EQ(b_runs, 3);
	EXPECT_FALSE(d.t.pending);
	EXPECT_EQ(sloop_timeout_remaining(&d.t), -1);
	EXPECT_EQ(sloop_timeout_cancel(&d.t), -1);
}

TEST_F(sloop_test, run_timeout_returns_without_events)
{
	sloop_timeout never{};
	sloop_timeout_set(&never, 100000);
	EXPECT_EQ(sloop_run_timeout(20), 0);
	EXPECT_TRUE(never.pending);
	EXPECT_FALSE(sloop_cancelled);
	sloop_timeout_cancel(&never); // the record goes out of scope
}

struct pipe_rec {
	sloop_fd u;
	std::string got;
	int calls;
	pipe_rec *victim; // deleted (and closed) from this callback
	bool readd_self;
};

void pipe_cb(sloop_fd *u, unsigned int events)
{
	auto *p = container_of(u, pipe_rec, u);
	p->calls++;
	char buf[64];
	ssize_t n = read(u->fd, buf, sizeof(buf));
	if (n > 0)
		p->got.append(buf, size_t(n));
	if (p->victim) {
		sloop_fd_delete(&p->victim->u);
		p->victim = nullptr;
	}
	if (p->readd_self) {
		p->readd_self = false;
		sloop_fd_delete(u);
		sloop_fd_add(u, SLOOP_READ);
	}
	if (u->eof) {
		sloop_fd_delete(u);
		sloop_end();
	}
}

TEST_F(sloop_test, fd_delete_during_dispatch_drops_pending_events)
{
	int p1[2], p2[2];
	ASSERT_EQ(pipe(p1), 0);
	ASSERT_EQ(pipe(p2), 0);
	pipe_rec a{}, b{};
	a.u.fd = p1[0];
	b.u.fd = p2[0];
	a.u.cb = b.u.cb = pipe_cb;
	a.victim = &b;
	b.victim = &a;
	ASSERT_EQ(sloop_fd_add(&a.u, SLOOP_READ), 0);
	ASSERT_EQ(sloop_fd_add(&b.u, SLOOP_READ), 0);
	// Both are ready in the same batch; whichever runs first deletes the other.
	ASSERT_EQ(write(p1[1], "x", 1), 1);
	ASSERT_EQ(write(p2[1], "y", 1), 1);
	sloop_run_timeout(50);
	EXPECT_EQ(a.calls + b.calls, 1);
	EXPECT_FALSE(a.u.registered && b.u.registered);
	// Deleting again, or a record never added, is harmless.
	EXPECT_EQ(sloop_fd_delete(&a.u), 0);
	EXPECT_EQ(sloop_fd_delete(&b.u), 0);
	for (int fd : {p1[0], p1[1], p2[0], p2[1]})
		close(fd);
}

TEST_F(sloop_test, fd_readd_from_callback_and_eof)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	pipe_rec a{};
	a.u.fd = sv[0];
	a.u.cb = pipe_cb;
	a.readd_self = true;
	ASSERT_EQ(sloop_fd_add(&a.u, SLOOP_READ), 0);
	ASSERT_EQ(write(sv[1], "hello", 5), 5);
	sloop_run_timeout(30);
	ASSERT_EQ(write(sv[1], " world", 6), 6);
	close(sv[1]);
	sloop_run_timeout(2000);
	EXPECT_EQ(a.got, "hello world");
	EXPECT_TRUE(a.u.eof);
	EXPECT_FALSE(a.u.registered);
	close(sv[0]);
}

pipe_rec *nested_pair[2];
pipe_rec *nested_victim;

void nested_cb(sloop_fd *u, unsigned int)
{
	auto *p = container_of(u, pipe_rec, u);
	p->calls++;
	char buf[8];
	(void)!read(u->fd, buf, sizeof(buf));
	nested_victim = nested_pair[0] == p ? nested_pair[1] : nested_pair[0];
	// Run the loop again from inside a callback; its first timer deletes a
	// record whose event waits in the outer batch.
	sloop_timeout t{};
	t.cb = [](sloop_timeout *) { sloop_fd_delete(&nested_victim->u); };
	sloop_timeout_set(&t, 0);
	sloop_run_timeout(20);
	sloop_timeout_cancel(&t);
}

TEST_F(sloop_test, nested_run_and_delete_of_an_outer_batch_record)
{
	int p1[2], p2[2];
	ASSERT_EQ(pipe(p1), 0);
	ASSERT_EQ(pipe(p2), 0);
	pipe_rec a{}, b{};
	a.u.fd = p1[0];
	b.u.fd = p2[0];
	a.u.cb = nested_cb;
	b.u.cb = nested_cb;
	nested_pair[0] = &a;
	nested_pair[1] = &b;
	ASSERT_EQ(sloop_fd_add(&a.u, SLOOP_READ), 0);
	ASSERT_EQ(sloop_fd_add(&b.u, SLOOP_READ), 0);
	ASSERT_EQ(write(p1[1], "x", 1), 1);
	ASSERT_EQ(write(p2[1], "y", 1), 1);
	sloop_run_timeout(100);
	// Whichever ran first deleted the other, whose event never ran.
	EXPECT_EQ(a.calls + b.calls, 1);
	EXPECT_NE(a.u.registered, b.u.registered);
	sloop_fd_delete(&a.u);
	sloop_fd_delete(&b.u);
	for (int fd : {p1[0], p1[1], p2[0], p2[1]})
		close(fd);
}

struct err_rec {
	sloop_fd u;
	unsigned int events;
	bool error_seen;
};

void err_cb(sloop_fd *u, unsigned int events)
{
	auto *e = container_of(u, err_rec, u);
	e->events |= events;
	if (u->error) {
		e->error_seen = true;
		u->error = false;
		sloop_fd_delete(u);
		sloop_end();
	}
}

TEST_F(sloop_test, error_notification_with_and_without_error_flag)
{
	for (bool with_cb : {true, false}) {
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		err_rec e{};
		e.u.fd = p[1];
		e.u.cb = err_cb;
		// The write end of a pipe whose reader is gone reports EPOLLERR.
		close(p[0]);
		ASSERT_EQ(sloop_fd_add(&e.u, SLOOP_WRITE | (with_cb ? SLOOP_ERROR_CB : 0)), 0);
		sloop_run_timeout(1000);
		sloop_cancelled = false;
		EXPECT_TRUE(e.error_seen);
		EXPECT_EQ(bool(e.events & SLOOP_ERROR_CB), with_cb);
		EXPECT_FALSE(e.u.registered);
		close(p[1]);
	}
}

struct child {
	sloop_process p;
	int status;
	int reports;
};

int children_left;

void child_cb(sloop_process *p, int status)
{
	auto *c = container_of(p, child, p);
	c->status = status;
	c->reports++;
	if (--children_left == 0)
		sloop_end();
}

TEST_F(sloop_test, children_exit_codes_and_signals_reported_once)
{
	child kids[4]{};
	children_left = 4;
	static const int codes[] = {0, 3, 255};
	for (int i = 0; i < 4; i++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			if (i == 3) {
				pause();
			}
			usleep(1000 * (i + 1));
			_exit(codes[i]);
		}
		kids[i].p.pid = pid;
		kids[i].p.cb = child_cb;
		ASSERT_EQ(sloop_process_add(&kids[i].p), 0);
	}
	// One child the loop does not watch; it is reaped all the same.
	pid_t stray = fork();
	if (stray == 0)
		_exit(9);
	kill(kids[3].p.pid, SIGKILL);
	sloop_run_timeout(5000);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(kids[i].reports, 1);
		EXPECT_TRUE(WIFEXITED(kids[i].status));
		EXPECT_EQ(WEXITSTATUS(kids[i].status), codes[i]);
		EXPECT_FALSE(kids[i].p.pending);
	}
	EXPECT_EQ(kids[3].reports, 1);
	EXPECT_TRUE(WIFSIGNALED(kids[3].status));
	EXPECT_EQ(WTERMSIG(kids[3].status), SIGKILL);
	// Nothing is reported twice on later rounds.
	sloop_cancelled = false;
	sloop_run_timeout(30);
	for (auto &k : kids)
		EXPECT_EQ(k.reports, 1);
}

TEST_F(sloop_test, deleted_process_is_not_reported)
{
	child c{};
	pid_t pid = fork();
	if (pid == 0)
		_exit(1);
	c.p.pid = pid;
	c.p.cb = child_cb;
	sloop_process_add(&c.p);
	EXPECT_EQ(sloop_process_delete(&c.p), 0);
	EXPECT_EQ(sloop_process_delete(&c.p), -1);
	sloop_run_timeout(100);
	EXPECT_EQ(c.reports, 0);
}

TEST_F(sloop_test, sigterm_cancels_the_loop)
{
	sloop_timeout t{};
	t.cb = [](sloop_timeout *) { kill(getpid(), SIGTERM); };
	sloop_timeout_set(&t, 5);
	sloop_run();
	EXPECT_TRUE(sloop_cancelled);
	// The default disposition is back after the run.
	struct sigaction sa;
	sigaction(SIGTERM, nullptr, &sa);
	EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

} // namespace
