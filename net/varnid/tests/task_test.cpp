// The daemon's child processes on the core's runqueue: order in a queue of
// one, environment, failures to start, dropped turns, cancel then kill,
// detaching, and output logged before the end is reported.
#include "varnid.h"

#include <libsarn/slog.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class Task : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(sloop_init(), 0);
		runqueue_init(&one);
		one.max_running = 1;
		dir = testing::TempDir() + "varnid-task-" + std::to_string(getpid());
		mkdir(dir.c_str(), 0700);
	}
	void TearDown() override
	{
		sloop_done();
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	// Runs the loop until `cond` holds (bounded: a hang fails the test).
	template <class F> bool run_until(F cond)
	{
		for (int i = 0; i < 1000 && !cond(); i++)
			sloop_run_timeout(20);
		return cond();
	}
	static std::string read_file(const std::string &path)
	{
		std::ifstream in(path);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}
	runqueue one{};
	std::string dir;
};

std::vector<std::string> sh(const std::string &script)
{
	return {"/bin/sh", "-c", script};
}

} // namespace

TEST_F(Task, QueueOfOneRunsInOrder)
{
	std::string file = dir + "/order";
	task t[3];
	std::vector<int> statuses;
	for (int i = 0; i < 3; i++) {
		t[i].done = [&](task &, int status) { statuses.push_back(status); };
		// the first sleeps, so the others would overtake it if they ran beside it
		std::string s = (i == 0 ? "sleep 0.2; " : "") + std::string("echo ") +
		                std::to_string(i) + " >>'" + file + "'";
		ASSERT_EQ(task_start(t[i], sh(s), {}, "order", &one), 0);
	}
	EXPECT_TRUE(t[2].running()); // waiting counts
	ASSERT_TRUE(run_until([&] { return statuses.size() == 3; }));
	EXPECT_EQ(read_file(file), "0\n1\n2\n");
	for (int s : statuses)
		EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
}

TEST_F(Task, EnvironmentAddsAndReplaces)
{
	setenv("VARNID_KEPT", "kept", 1);
	setenv("VARNID_REPLACED", "old", 1);
	task t;
	int status = -2;
	t.done = [&](task &, int s) { status = s; };
	ASSERT_EQ(
	        task_start(t,
	                   sh("test \"$VARNID_KEPT\" = kept && test \"$VARNID_REPLACED\" = new && "
	                      "test \"$VARNID_ADDED\" = added"),
	                   {"VARNID_REPLACED=new", "VARNID_ADDED=added"}, "env"),
	        0);
	ASSERT_TRUE(run_until([&] { return status != -2; }));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Task, FailedStartIsTheCallers)
{
	task t;
	bool done = false;
	t.done = [&](task &, int) { done = true; };
	EXPECT_LT(task_start(t, {"varnid-no-such-program"}, {}, "missing"), 0);
	EXPECT_LT(task_start(t, {}, {}, "empty"), 0);
	EXPECT_FALSE(t.running());
	sloop_run_timeout(50);
	EXPECT_FALSE(done);
}

TEST_F(Task, PrepareMayDropItsTurn)
{
	task first, dropped, last;
	std::vector<std::string> ended;
	auto note = [&](const char *name) {
		return [&ended, name](task &, int s) {
			ended.push_back(std::string(name) +
			                (s == TASK_DROPPED ? " dropped" : " ran"));
		};
	};
	first.done = note("first");
	dropped.done = note("second");
	last.done = note("third");
	dropped.prepare = [](task &) { return false; };
	last.prepare = [&](task &t) {
		t.argv = {"/bin/true"};
		return true;
	};
	ASSERT_EQ(task_start(first, sh("sleep 0.1"), {}, "first", &one), 0);
	ASSERT_EQ(task_start(dropped, sh("exit 1"), {}, "second", &one), 0);
	ASSERT_EQ(task_start(last, {}, {}, "third", &one), 0);
	ASSERT_TRUE(run_until([&] { return ended.size() == 3; }));
	EXPECT_EQ(ended, (std::vector<std::string>{"first ran", "second dropped", "third ran"}));
}

TEST_F(Task, CancelTermsThenKills)
{
	task t;
	int status = -2;
	t.done = [&](task &, int s) { status = s; };
	std::string ready = dir + "/ready";
	// Deaf to SIGTERM: only the SIGKILL after the cancel time ends it.
	ASSERT_EQ(task_start(t,
	                     sh("trap '' TERM; touch '" + ready + "'; while :; do sleep 1; done"),
	                     {}, "deaf", nullptr, 100),
	          0);
	ASSERT_TRUE(run_until([&] { return access(ready.c_str(), F_OK) == 0; }));
	task_cancel(t);
	ASSERT_TRUE(run_until([&] { return status != -2; }));
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(Task, DetachForgets)
{
	task t;
	bool done = false;
	t.done = [&](task &, int) { done = true; };
	ASSERT_EQ(task_start(t, {"/bin/sleep", "5"}, {}, "sleeper"), 0);
	pid_t pid = t.rp.proc.pid;
	task_signal(t, SIGKILL);
	task_detach(t);
	EXPECT_FALSE(t.running());
	sloop_run_timeout(100);
	EXPECT_FALSE(done);
	// the loop reaped it: no such child any more
	EXPECT_TRUE(run_until([&] { return kill(pid, 0) < 0; }));
}

TEST_F(Task, OutputIsLoggedBeforeTheEnd)
{
	std::string log = dir + "/log";
	int saved = dup(2);
	int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0);
	dup2(fd, 2);
	close(fd);
	slog_open(SLOG_STDERR, "task-test");
	slog_threshold(LOG_DEBUG);
	task t;
	std::string at_end;
	pid_t pid = 0;
	t.done = [&](task &tk, int) {
		pid = tk.rp.proc.pid;
		at_end = read_file(log);
	};
	ASSERT_EQ(task_start(t, sh("echo one; echo two >&2; printf 'no newline'"), {}, "talker"),
	          0);
	bool ended = run_until([&] { return pid != 0; });
	dup2(saved, 2);
	close(saved);
	ASSERT_TRUE(ended);
	std::string prefix = "talker (" + std::to_string(pid) + "): ";
	EXPECT_NE(at_end.find(prefix + "one\n"), std::string::npos) << at_end;
	EXPECT_NE(at_end.find(prefix + "two\n"), std::string::npos) << at_end;
	EXPECT_NE(at_end.find(prefix + "no newline\n"), std::string::npos) << at_end;
}

TEST_F(Task, QueueDropEndsAllWithoutStartingMore)
{
	std::vector<int> statuses;
	auto *running = new task, *waiting = new task;
	for (task *t : {running, waiting})
		t->done = [&statuses](task &tk, int s) {
			statuses.push_back(s);
			delete &tk;
		};
	std::string file = dir + "/started";
	ASSERT_EQ(task_start(*running, {"/bin/sleep", "5"}, {}, "running", &one), 0);
	pid_t pid = running->rp.proc.pid;
	ASSERT_EQ(task_start(*waiting, sh("touch '" + file + "'"), {}, "waiting", &one), 0);
	task_queue_drop(&one);
	EXPECT_EQ(statuses, (std::vector<int>{TASK_DROPPED, TASK_DROPPED}));
	EXPECT_EQ(one.n_running + one.n_waiting, 0);
	kill(pid, SIGKILL);
	sloop_run_timeout(100);
	EXPECT_NE(access(file.c_str(), F_OK), 0);
}
