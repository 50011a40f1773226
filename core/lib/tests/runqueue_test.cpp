#include <libsarn/runqueue.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

int empty_calls;
void on_empty(runqueue *)
{
	empty_calls++;
	sloop_end();
}

int running_now, running_max;

struct runqueue_test : ::testing::Test {
	sloop_timeout guard{};
	runqueue q{};
	// a queue of at most `max` running tasks (0: no limit) that ends the
	// loop when it runs empty
	void queue(int max)
	{
		runqueue_init(&q);
		q.max_running = max;
		q.empty_cb = on_empty;
		empty_calls = running_now = running_max = 0;
	}
	void SetUp() override
	{
		ASSERT_EQ(sloop_init(), 0);
		// orphaned grandchildren come back to us, so their end is seen
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		guard.cb = [](sloop_timeout *) { sloop_end(); };
		sloop_timeout_set(&guard, 20000);
	}
	void TearDown() override
	{
		EXPECT_TRUE(guard.pending) << "the loop ran into the guard time";
		sloop_timeout_cancel(&guard);
		sloop_done();
	}
};

// A process task that runs one command line and records what happened.
struct job {
	runqueue_process p{};
	std::vector<std::string> args, env;
	bool use_env = false;
	runqueue_output out{};
	std::vector<std::string> lines;
	std::vector<std::string> *order = nullptr;
	std::string name;
	bool completed = false;
	int start_error = 0;
	int in_fd = -1;
	bool with_setup = false; // a (no-op) set-up step: the forking start
};

void job_run(runqueue *, runqueue_task *t)
{
	job *j = container_of(container_of(t, runqueue_process, task), job, p);
	running_now++;
	running_max = std::max(running_max, running_now);
	if (j->order)
		j->order->push_back("start " + j->name);
	std::vector<char *> argv, envp;
	for (auto &a : j->args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	for (auto &e : j->env)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	runqueue_command s = RUNQUEUE_COMMAND_INIT;
	s.argv = argv.data();
	if (j->use_env)
		s.envp = envp.data();
	j->out.line = [](runqueue_output *o, const char *line, size_t len) {
		container_of(o, job, out)->lines.emplace_back(line, len);
	};
	int fd = runqueue_output_open(&j->out);
	s.out_fd = s.err_fd = fd;
	s.in_fd = j->in_fd;
	if (j->with_setup)
		s.child_setup = [](void *) { return 0; };
	j->start_error = runqueue_process_start(&j->p, &s);
	if (fd >= 0)
		close(fd);
}

void job_complete(runqueue *, runqueue_task *t)
{
	job *j = container_of(container_of(t, runqueue_process, task), job, p);
	runqueue_output_close(&j->out);
	running_now -= j->p.task.running || j->p.status != -1 || j->start_error ? 1 : 0;
	j->completed = true;
	if (j->order)
		j->order->push_back("end " + j->name);
}

const runqueue_task_type job_type = {"job", job_run, runqueue_process_cancel_cb,
                                     runqueue_process_kill_cb};

std::unique_ptr<job> make_job(std::vector<std::string> args, const char *name = "")
{
	auto j = std::make_unique<job>();
	j->args = std::move(args);
	j->name = name;
	j->p.task.type = &job_type;
	j->p.task.complete = job_complete;
	return j;
}

TEST_F(runqueue_test, one_at_a_time_in_order_then_empty)
{
	queue(1);
	std::vector<std::string> order;
	std::vector<std::unique_ptr<job>> jobs;
	for (const char *n : {"a", "b", "c"}) {
		jobs.push_back(make_job({"sleep", "0.05"}, n));
		jobs.back()->order = &order;
		ASSERT_EQ(runqueue_task_add(&q, &jobs.back()->p.task), 0);
	}
	EXPECT_EQ(runqueue_task_add(&q, &jobs.back()->p.task), -EALREADY);
	EXPECT_EQ(q.n_running, 1);
	EXPECT_EQ(q.n_waiting, 2);
	sloop_run();
	EXPECT_EQ(order, (std::vector<std::string>{"start a", "end a", "start b", "end b",
	                                           "start c", "end c"}));
	EXPECT_EQ(running_max, 1);
	EXPECT_EQ(empty_calls, 1);
	for (auto &j : jobs)
		EXPECT_TRUE(WIFEXITED(j->p.status) && WEXITSTATUS(j->p.status) == 0);
}

TEST_F(runqueue_test, limit_of_two_runs_two_at_once)
{
	queue(2);
	std::vector<std::unique_ptr<job>> jobs;
	for (int i = 0; i < 5; i++) {
		jobs.push_back(make_job({"sleep", "0.05"}));
		runqueue_task_add(&q, &jobs.back()->p.task);
	}
	EXPECT_EQ(q.n_running, 2);
	sloop_run();
	EXPECT_EQ(running_max, 2);
	EXPECT_EQ(empty_calls, 1);
}

TEST_F(runqueue_test, arguments_and_environment_reach_the_child_untouched)
{
	queue(0);
	// no shell in between: blanks, quotes and $ stay as they are
	auto j = make_job({"printf", "%s|\\n", "a b", "$HOME;`id`", "'x'"});
	auto e = make_job({"env"});
	e->use_env = true;
	e->env = {"PATH=/usr/bin:/bin", "X=1 2"};
	runqueue_task_add(&q, &j->p.task);
	runqueue_task_add(&q, &e->p.task);
	sloop_run();
	EXPECT_EQ(j->lines, (std::vector<std::string>{"a b|", "$HOME;`id`|", "'x'|"}));
	EXPECT_EQ(e->lines, e->env);
}

// Both ways of starting leave the child the same: standard input as given,
// no signal ignored or blocked although the daemon has both, a session of
// its own, and the daemon's own state untouched.
TEST_F(runqueue_test, a_child_starts_clean_with_or_without_set_up)
{
	signal(SIGUSR1, SIG_IGN);
	sigset_t usr2, old;
	sigemptyset(&usr2);
	sigaddset(&usr2, SIGUSR2);
	sigprocmask(SIG_BLOCK, &usr2, &old);
	for (bool setup : {false, true}) {
		SCOPED_TRACE(setup ? "with set-up" : "without set-up");
		queue(0);
		int in[2];
		ASSERT_EQ(pipe(in), 0);
		ASSERT_EQ(write(in[1], "hello\n", 6), 6);
		close(in[1]);
		auto j = make_job(
		        {"sh", "-c",
		         "read l; echo \"in=$l\"; grep -E '^Sig(Ign|Blk)' /proc/self/status; "
		         "[ \"$(cut -d' ' -f6 /proc/self/stat)\" = $$ ] && echo own-session"});
		j->in_fd = in[0];
		j->with_setup = setup;
		runqueue_task_add(&q, &j->p.task);
		close(in[0]);
		sloop_cancelled = false;
		sloop_run();
		EXPECT_TRUE(j->completed);
		EXPECT_EQ(j->lines,
		          (std::vector<std::string>{"in=hello", "SigBlk:\t0000000000000000",
		                                    "SigIgn:\t0000000000000000", "own-session"}));
	}
	struct sigaction sa;
	sigaction(SIGUSR1, nullptr, &sa);
	EXPECT_EQ(sa.sa_handler, SIG_IGN);
	sigset_t now;
	sigprocmask(SIG_SETMASK, &old, &now);
	EXPECT_TRUE(sigismember(&now, SIGUSR2));
	signal(SIGUSR1, SIG_DFL);
}

TEST_F(runqueue_test, a_program_that_cannot_start_completes_with_127_and_the_next_runs)
{
	queue(1);
	auto bad = make_job({"no-such-program-here"});
	auto good = make_job({"true"});
	runqueue_task_add(&q, &bad->p.task);
	EXPECT_TRUE(bad->completed);
	EXPECT_EQ(bad->start_error, -ENOENT);
	EXPECT_TRUE(WIFEXITED(bad->p.status) && WEXITSTATUS(bad->p.status) == 127);
	runqueue_task_add(&q, &good->p.task);
	sloop_cancelled = false; // the queue ran empty once already
	sloop_run();
	EXPECT_TRUE(good->completed);
	EXPECT_EQ(empty_calls, 2);
}

TEST_F(runqueue_test, run_time_out_terminates_the_group_then_kills)
{
	queue(0);
	// SIGTERM ends the shell and its background child alike
	auto term = make_job({"sh", "-c", "sleep 30 & echo $!; wait"});
	term->p.task.run_timeout = 200;
	term->p.task.cancel_timeout = 5000;
	runqueue_task_add(&q, &term->p.task);
	sloop_run();
	ASSERT_EQ(term->lines.size(), 1u);
	EXPECT_TRUE(WIFSIGNALED(term->p.status) && WTERMSIG(term->p.status) == SIGTERM);
	pid_t grandchild = std::stoi(term->lines[0]);
	// reaped by the loop as our orphan
	sloop_cancelled = false;
	sloop_run_timeout(200);
	EXPECT_EQ(kill(grandchild, 0), -1);

	// one that ignores SIGTERM gets SIGKILL after the cancel time-out
	auto stubborn =
	        make_job({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.01; done"});
	stubborn->p.task.run_timeout = 200;
	stubborn->p.task.cancel_timeout = 200;
	runqueue_task_add(&q, &stubborn->p.task);
	sloop_cancelled = false;
	sloop_run();
	EXPECT_TRUE(WIFSIGNALED(stubborn->p.status) && WTERMSIG(stubborn->p.status) == SIGKILL);
	EXPECT_TRUE(stubborn->p.task.cancelled);
}

TEST_F(runqueue_test, cancel_drops_waiting_tasks_without_running_them)
{
	queue(1);
	auto first = make_job({"sleep", "30"});
	auto second = make_job({"true"});
	auto third = make_job({"true"});
	std::vector<std::string> order;
	second->order = third->order = &order;
	runqueue_task_add(&q, &first->p.task);
	runqueue_task_add(&q, &second->p.task);
	runqueue_task_add(&q, &third->p.task);
	runqueue_task_cancel(&second->p.task);
	EXPECT_TRUE(second->completed);
	EXPECT_EQ(second->p.proc.pid, 0);
	EXPECT_TRUE(second->p.task.cancelled);
	runqueue_cancel(&q); // third dropped, first terminated
	EXPECT_TRUE(third->completed);
	sloop_run();
	EXPECT_TRUE(WIFSIGNALED(first->p.status) && WTERMSIG(first->p.status) == SIGTERM);
	EXPECT_EQ(order, (std::vector<std::string>{"end ", "end "}));
	EXPECT_EQ(empty_calls, 1);
}

// Output split into lines with one cap, the last partial line passed on.
struct collected {
	runqueue_output out{};
	std::vector<std::string> lines;
	bool closed = false;
};

TEST_F(runqueue_test, output_lines_and_the_length_cap)
{
	const std::string cap(RUNQUEUE_LINE_MAX, 'x');
	struct row {
		std::string written;
		std::vector<std::string> lines;
	} rows[] = {
	        {"one\ntwo\n", {"one", "two"}},
	        {"\n\nx", {"", "", "x"}},
	        {"no newline", {"no newline"}},
	        {cap + "\n" + "next\n", {cap, "next"}},
	        {cap + "yz\n", {cap, "yz"}},
	        {cap + cap + cap.substr(0, 10), {cap, cap, cap.substr(0, 10)}},
	        {"", {}},
	};
	for (auto &r : rows) {
		collected c;
		c.out.line = [](runqueue_output *o, const char *l, size_t n) {
			EXPECT_EQ(strlen(l), n);
			container_of(o, collected, out)->lines.emplace_back(l, n);
		};
		c.out.closed = [](runqueue_output *o) {
			container_of(o, collected, out)->closed = true;
			sloop_end();
		};
		int fd = runqueue_output_open(&c.out);
		ASSERT_GE(fd, 0);
		// written in small pieces, as a child might
		for (size_t i = 0; i < r.written.size(); i += 7)
			ASSERT_GT(write(fd, r.written.data() + i,
			                std::min<size_t>(7, r.written.size() - i)),
			          0);
		close(fd);
		sloop_cancelled = false;
		sloop_run();
		EXPECT_TRUE(c.closed);
		EXPECT_FALSE(runqueue_output_is_open(&c.out));
		EXPECT_EQ(c.lines, r.lines) << r.written.substr(0, 40);
	}
}

TEST_F(runqueue_test, output_close_reads_what_is_left)
{
	collected c;
	c.out.line = [](runqueue_output *o, const char *l, size_t n) {
		container_of(o, collected, out)->lines.emplace_back(l, n);
	};
	int fd = runqueue_output_open(&c.out);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, "a\nb", 3), 3);
	// the writer is still open (a grandchild may hold it): close anyway
	runqueue_output_close(&c.out);
	runqueue_output_close(&c.out);
	close(fd);
	EXPECT_EQ(c.lines, (std::vector<std::string>{"a", "b"}));
	EXPECT_FALSE(c.closed);
}

} // namespace
