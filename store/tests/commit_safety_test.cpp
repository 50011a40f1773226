// Commit against real processes: writers killed at random points of a large
// commit leave the old or the new package, never a mix; concurrent writers
// lose no change.
#include "helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <random>
#include <sys/wait.h>
#include <vector>

namespace {

pid_t spawn(const std::vector<std::string> &args)
{
	pid_t pid = fork();
	if (pid == 0) {
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(DALK_BIN));
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(DALK_BIN, argv.data());
		_exit(127);
	}
	return pid;
}

int wait_for(pid_t pid)
{
	int status;
	while (waitpid(pid, &status, 0) < 0)
		;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run(const std::vector<std::string> &args)
{
	return wait_for(spawn(args));
}

std::string package(int sections, const char *value)
{
	std::string s;
	for (int i = 0; i < sections; i++)
		s += "config host 's" + std::to_string(i) + "'\n\toption v '" + value +
		     "'\n\tlist l 'a'\n\tlist l 'b'\n\n";
	return s;
}

int temp_files(const std::string &dir)
{
	int n = 0;
	DIR *d = opendir(dir.c_str());
	while (dirent *e = readdir(d))
		n += e->d_name[0] == '.' && e->d_name[1] && e->d_name[1] != '.';
	closedir(d);
	return n;
}

TEST(store_commit_safety, killed_writer_leaves_old_or_new_package)
{
	scratch st;
	const int n = 4000;
	const std::string old_text = package(n, "old"), new_text = package(n, "new");
	std::string delta;
	for (int i = 0; i < n; i++)
		delta += "option 's" + std::to_string(i) + "' 'v' 'new'\n";
	auto reset = [&] {
		st.write("big", old_text);
		std::string cmd = "mkdir -p " + st.delta;
		ASSERT_EQ(system(cmd.c_str()), 0);
		std::ofstream(st.delta + "/big") << delta;
	};
	std::vector<std::string> commit = {"-c", st.conf, "-p", st.delta, "commit", "big"};

	// How long one whole commit takes here, to spread the kills over it.
	reset();
	auto t0 = std::chrono::steady_clock::now();
	ASSERT_EQ(run(commit), 0);
	auto span = std::chrono::duration_cast<std::chrono::microseconds>(
			    std::chrono::steady_clock::now() - t0)
			    .count();
	ASSERT_EQ(st.read("big"), new_text);

	std::mt19937 rng(1234);
	int old_seen = 0, new_seen = 0;
	for (int round = 0; round < 25; round++) {
		reset();
		pid_t pid = spawn(commit);
		usleep(static_cast<useconds_t>(rng() % (span + 1)));
		kill(pid, SIGKILL);
		wait_for(pid);
		std::string now = st.read("big");
		ASSERT_TRUE(now == old_text || now == new_text) << "round " << round;
		(now == old_text ? old_seen : new_seen)++;
		// The next writer finishes the job and clears what the killed one left.
		if (now == old_text) {
			ASSERT_EQ(run(commit), 0);
			ASSERT_EQ(st.read("big"), new_text);
		}
		EXPECT_EQ(temp_files(st.conf), 0) << "round " << round;
	}
	printf("killed commits: %d left the old package, %d the new one\n", old_seen, new_seen);
}

TEST(store_commit_safety, concurrent_writers_lose_nothing)
{
	scratch st;
	st.write("p", "config t s\n");
	const int writers = 8, rounds = 6;
	std::vector<pid_t> pids;
	for (int w = 0; w < writers; w++) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			// Half share the default delta directory, half are sessions of their own.
			std::string delta = w % 2 ? st.delta : st.root + "/session" + std::to_string(w);
			int failed = 0;
			for (int r = 0; r < rounds; r++) {
				std::string opt = "o" + std::to_string(w) + "_" + std::to_string(r);
				failed |= run({"-c", st.conf, "-p", delta, "set", "p.s." + opt + "=v"});
				failed |= run({"-c", st.conf, "-p", delta, "add_list", "p.s.l=" + opt});
				failed |= run({"-c", st.conf, "-p", delta, "commit", "p"});
			}
			_exit(failed);
		}
		pids.push_back(pid);
	}
	for (pid_t pid : pids)
		EXPECT_EQ(wait_for(pid), 0);
	dalk_context *ctx = st.context();
	dalk_package *p;
	ASSERT_EQ(dalk_load(ctx, "p", &p), DALK_OK);
	dalk_section *s = dalk_lookup_section(ctx, p, "s");
	ASSERT_NE(s, nullptr);
	int items = 0;
	dalk_option *l = dalk_lookup_option(ctx, s, "l");
	ASSERT_NE(l, nullptr);
	dalk_foreach_item(l, e)
		items++;
	EXPECT_EQ(items, writers * rounds);
	for (int w = 0; w < writers; w++)
		for (int r = 0; r < rounds; r++) {
			std::string opt = "o" + std::to_string(w) + "_" + std::to_string(r);
			EXPECT_STREQ(dalk_lookup_option_string(ctx, s, opt.c_str()), "v") << opt;
		}
	dalk_free_context(ctx);
}

} // namespace
