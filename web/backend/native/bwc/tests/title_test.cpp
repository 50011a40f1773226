// The process title of the daemon and the check by which clients tell a
// sampler daemon from another process named by a stale pid file.
#include "title.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bwc;

TEST(title, daemon_titles_are_the_name_a_blank_and_a_number)
{
	struct cse {
		std::string cmdline;
		bool daemon;
	};
	const cse cases[] = {
	        {std::string("yuvo-bwc 10\0\0\0", 14), true},
	        {"yuvo-bwc 0", true},
	        {std::string("yuvo-bwc -1\0", 12), true},
	        {std::string("yuvo-bwc\0-c\0", 12), false}, // a client
	        {std::string("yuvo-bwc\0-t\00010\0-l\0", 16), false},
	        {"yuvo-bwc ", false},
	        {"yuvo-bwc x", false},
	        {"yuvo-bwc 10x", false},
	        {std::string("sleep\000100\0", 10), false},
	        {"", false},
	};
	for (const cse &c : cases)
		EXPECT_EQ(is_daemon_title(c.cmdline.data(), c.cmdline.size()), c.daemon)
		        << c.cmdline;
}

TEST(title, the_title_fills_the_command_line_area_cleared_and_ended)
{
	char name[16] = "";
	prctl(PR_GET_NAME, name, 0, 0, 0);           // set() renames this process too
	char area[] = "yuvo-bwc\0-t\0005\0-i\0eth0"; // as the kernel lays argv out
	char *argv[] = {area, area + 9, area + 12, area + 14, area + 17, nullptr};
	process_title t(5, argv);
	EXPECT_EQ(t.size(), sizeof(area));
	t.set(7);
	EXPECT_STREQ(area, "yuvo-bwc 7");
	EXPECT_TRUE(is_daemon_title(area, sizeof(area)));
	for (size_t i = strlen(area); i < sizeof(area); i++)
		EXPECT_EQ(area[i], 0) << i;

	// too short a command line: cut, still ended
	char small[] = "bwc\0-c";
	char *argv2[] = {small, small + 4, nullptr};
	process_title s(2, argv2);
	s.set(10);
	EXPECT_EQ(std::string(small, sizeof(small)), std::string("yuvo-b\0", 7));
	prctl(PR_SET_NAME, name, 0, 0, 0);
}

TEST(title, a_live_process_counts_only_with_a_daemon_title)
{
	EXPECT_FALSE(is_daemon(getpid())); // the test binary's own title
	EXPECT_FALSE(is_daemon(0));
	EXPECT_FALSE(is_daemon(-1));
}

TEST(title, a_daemon_whose_command_line_is_too_short_is_known_by_its_task_name)
{
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// not this process's real command line: /proc keeps showing the
		// test program's, as it would a title cut to "yuvo-b"
		char small[] = "bwc\0-c";
		char *argv[] = {small, small + 4, nullptr};
		process_title t(2, argv);
		t.set(10);
		if (write(ready[1], "x", 1) != 1)
			_exit(1);
		pause();
		_exit(0);
	}
	close(ready[1]);
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	close(ready[0]);
	EXPECT_TRUE(is_daemon(child));
	// killed and not yet reaped: a zombie keeps its name but is no daemon
	kill(child, SIGKILL);
	siginfo_t info;
	ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
	EXPECT_FALSE(is_daemon(child));
	waitpid(child, nullptr, 0);
	EXPECT_FALSE(is_daemon(child)); // gone
}
