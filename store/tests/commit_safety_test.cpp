// Commit against real processes: writers killed at random points of a large
// commit leave the old or the new package, never a mix; a commit killed
// between any two of its steps is finished once by the next; concurrent
// writers lose no change.
#include "helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <random>
#include <sys/wait.h>
#include <vector>

namespace
{

// dalk with args; with kill_after, killed right after its kill_after-th rename.
pid_t spawn(const std::vector<std::string> &args, int kill_after = 0)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (kill_after) {
			std::string preload = SANITIZE_PRELOAD;
			preload += (preload.empty() ? "" : ":") + std::string(KILL_SHIM);
			setenv("LD_PRELOAD", preload.c_str(), 1);
			setenv("DALK_TEST_KILL_AFTER_RENAME", std::to_string(kill_after).c_str(),
			       1);
		}
		if (!freopen("/dev/null", "w", stdout)) // the names that add prints
			_exit(126);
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

int run(const std::vector<std::string> &args, int kill_after = 0)
{
	return wait_for(spawn(args, kill_after));
}

// What dalk prints for args.
std::string output(const std::vector<std::string> &args)
{
	std::string cmd = DALK_BIN;
	for (const std::string &a : args)
		cmd += " '" + a + "'";
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}

size_t count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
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

TEST(store_commit_safety, commit_killed_between_steps_is_finished_once)
{
	const std::string base = "config t 'keep'\n\tlist l 'a'\n\nconfig host\n\toption n '1'\n";
	auto dalk = [](const scratch &st, const std::string &delta, std::vector<std::string> a) {
		a.insert(a.begin(), {"-c", st.conf, "-p", delta});
		return a;
	};
	// Staged: an item, an anonymous section and an option; a writer of
	// another delta directory may commit one more option.
	auto stage = [&](const scratch &st) {
		for (auto a : std::vector<std::vector<std::string>>{{"add_list", "p.keep.l=b"},
		                                                    {"add", "p", "host"},
		                                                    {"set", "p.keep.v=new"}})
			ASSERT_EQ(run(dalk(st, st.delta, a)), 0);
	};
	auto foreign = [&](const scratch &st) {
		std::string other = st.root + "/other";
		ASSERT_EQ(run(dalk(st, other, {"set", "p.keep.f=1"})), 0);
		ASSERT_EQ(run(dalk(st, other, {"commit", "p"})), 0);
	};
	// The uninterrupted commit, with the other writer's before or after it.
	enum { none, before, after };
	auto expected = [&](int other) {
		scratch ref;
		ref.write("p", base);
		if (other == before)
			foreign(ref);
		stage(ref);
		EXPECT_EQ(run(dalk(ref, ref.delta, {"commit", "p"})), 0);
		if (other == after)
			foreign(ref);
		return ref.read("p");
	};
	const std::string plain = expected(none), foreign_first = expected(before),
	                  foreign_last = expected(after);
	ASSERT_EQ(count(plain, "list l 'b'"), 1u);
	ASSERT_EQ(count(plain, "config host"), 2u);

	struct kill_case {
		int rename;   // the step the commit is killed after
		bool foreign; // another delta directory commits before the next commit
		const char *what;
	};
	static const kill_case cases[] = {
	        {1, false, "new package written"},
	        {2, false, "delta moved aside"},
	        {3, false, "package replaced"},
	        {2, true, "delta moved aside, then another writer commits"},
	        {3, true, "package replaced, then another writer commits"},
	};
	for (const kill_case &c : cases) {
		scratch st;
		st.write("p", base);
		stage(st);
		// Until the package is replaced the commit has not happened.
		const std::string &want = !c.foreign     ? plain
		                          : c.rename < 3 ? foreign_first
		                                         : foreign_last;
		std::vector<std::string> commit = dalk(st, st.delta, {"commit", "p"});
		ASSERT_EQ(run(commit, c.rename), 128 + SIGKILL) << c.what;
		if (c.foreign)
			foreign(st);
		// Readers see every change once, committed or still to be.
		std::string seen = output(dalk(st, st.delta, {"export", "p"}));
		EXPECT_EQ(count(seen, "list l 'b'"), 1u) << c.what << "\n" << seen;
		EXPECT_EQ(count(seen, "config host"), 2u) << c.what << "\n" << seen;
		EXPECT_EQ(count(seen, "option v 'new'"), 1u) << c.what << "\n" << seen;
		ASSERT_EQ(run(commit), 0) << c.what;
		EXPECT_EQ(st.read("p"), want) << c.what;
		EXPECT_EQ(temp_files(st.conf), 0) << c.what;
		EXPECT_EQ(temp_files(st.delta), 0) << c.what;
		EXPECT_EQ(output(dalk(st, st.delta, {"changes"})), "") << c.what;
		ASSERT_EQ(run(commit), 0) << c.what;
		EXPECT_EQ(st.read("p"), want) << c.what;
	}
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
			std::string delta =
			        w % 2 ? st.delta : st.root + "/session" + std::to_string(w);
			int failed = 0;
			for (int r = 0; r < rounds; r++) {
				std::string opt = "o" + std::to_string(w) + "_" + std::to_string(r);
				failed |= run(
				        {"-c", st.conf, "-p", delta, "set", "p.s." + opt + "=v"});
				failed |= run(
				        {"-c", st.conf, "-p", delta, "add_list", "p.s.l=" + opt});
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
	dalk_foreach_item(l, e) items++;
	EXPECT_EQ(items, writers * rounds);
	for (int w = 0; w < writers; w++)
		for (int r = 0; r < rounds; r++) {
			std::string opt = "o" + std::to_string(w) + "_" + std::to_string(r);
			EXPECT_STREQ(dalk_lookup_option_string(ctx, s, opt.c_str()), "v") << opt;
		}
	dalk_free_context(ctx);
}

} // namespace
