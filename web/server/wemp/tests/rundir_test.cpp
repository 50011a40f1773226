// The run directory and the command line.
#include "fixture.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

wemp_config config_in(const std::string &dir, const char *sock)
{
	wemp_config cfg;
	cfg.confdir = dir + "/config";
	cfg.acldir = dir + "/acl";
	cfg.plugindir = dir + "/plugins";
	cfg.rundir = dir + "/run";
	cfg.socket = sock;
	return cfg;
}

} // namespace

TEST_F(wemp_fixture, a_run_directory_of_someone_else_is_refused)
{
	wemp_config cfg = config_in(dir, sock.c_str());
	// A link planted where the directory belongs.
	ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0700), 0);
	ASSERT_EQ(symlink("elsewhere", path("run").c_str()), 0);
	EXPECT_FALSE(wemp_start(cfg));
	ASSERT_EQ(unlink(path("run").c_str()), 0);
	// A directory another user owns.
	ASSERT_EQ(mkdir(path("run").c_str(), 0777), 0);
	ASSERT_EQ(chown(path("run").c_str(), 65534, 65534), 0);
	EXPECT_FALSE(wemp_start(cfg));
	ASSERT_EQ(rmdir(path("run").c_str()), 0);
}

TEST_F(wemp_fixture, the_run_directory_is_private_and_emptied)
{
	ASSERT_EQ(mkdir(path("run").c_str(), 0755), 0);
	write("run/snapshot-network", "stale");
	ASSERT_EQ(mkdir(path("run/delta-0-0").c_str(), 0755), 0);
	write("run/delta-0-0/network", "option lan ipaddr '203.0.113.1'\n");
	start();
	struct stat st;
	ASSERT_EQ(stat(path("run").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	EXPECT_NE(access(path("run/snapshot-network").c_str(), F_OK), 0);
	EXPECT_NE(access(path("run/delta-0-0").c_str(), F_OK), 0);
	// The first session gets a directory of its own, without the stale changes.
	std::string s = login("root", "secret");
	auto r = call("dalk", "get",
	              "{" + sid(s) + R"(,"config":"network","section":"lan","option":"ipaddr"})");
	EXPECT_EQ(r.str("value"), "192.0.2.1");
	DIR *d = opendir(path("run").c_str());
	ASSERT_TRUE(d);
	int dirs = 0;
	while (dirent *e = readdir(d)) {
		if (strncmp(e->d_name, "delta-", 6) != 0)
			continue;
		dirs++;
		ASSERT_EQ(stat(path(std::string("run/") + e->d_name).c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0700u);
	}
	closedir(d);
	EXPECT_EQ(dirs, 1);
}

TEST(wemp_command, exec_time_out_is_one_to_six_hundred_seconds)
{
	for (const char *t : {"0", "601", "-5", "10x", ""}) {
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 2);
			execl(WEMP_PATH, "wemp", "-t", t, (char *)nullptr);
			_exit(127);
		}
		int status;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << t;
	}
}
