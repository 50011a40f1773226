// The log call on standard error: threshold, format, one line per call.
#include <libsarn/slog.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Collect what goes to standard error while `fn` runs.
template <typename F> std::string captured(F fn)
{
	fflush(stderr);
	char path[] = "/tmp/slog_testXXXXXX";
	int fd = mkstemp(path);
	int saved = dup(STDERR_FILENO);
	dup2(fd, STDERR_FILENO);
	fn();
	dup2(saved, STDERR_FILENO);
	close(saved);
	std::string out;
	char buf[4096];
	ssize_t n;
	lseek(fd, 0, SEEK_SET);
	while ((n = read(fd, buf, sizeof(buf))) > 0)
		out.append(buf, size_t(n));
	close(fd);
	unlink(path);
	return out;
}

TEST(Slog, ThresholdOnStandardError)
{
	slog_open(SLOG_STDERR, "test");
	std::string out = captured([] {
		slog_threshold(LOG_WARNING);
		SLOG_ERR("error %d", 1);
		SLOG_WARN("warning %s", "two");
		SLOG_NOTICE("notice hidden");
		SLOG_INFO("info hidden");
		SLOG_DBG("debug hidden");
		slog_threshold(LOG_DEBUG);
		SLOG_DBG("debug shown\n"); // a newline of its own is not doubled
		SLOG(LOG_INFO | LOG_DAEMON, "facility bits are ignored");
		slog_threshold(LOG_ERR);
		SLOG_WARN("hidden again");
	});
	EXPECT_EQ(out, "error 1\nwarning two\ndebug shown\nfacility bits are ignored\n");
	slog_threshold(LOG_INFO);
}

TEST(Slog, KeepsErrnoAndLongMessages)
{
	slog_open(SLOG_STDERR, nullptr);
	std::string out = captured([] {
		errno = ENOENT;
		SLOG_ERR("open: %m");
		EXPECT_EQ(errno, ENOENT);
		SLOG_ERR("%s", std::string(5000, 'x').c_str());
	});
	ASSERT_EQ(out.substr(0, out.find('\n') + 1),
	          std::string("open: ") + strerror(ENOENT) + "\n");
	std::string second = out.substr(out.find('\n') + 1);
	EXPECT_GT(second.size(), 500u);
	EXPECT_EQ(second.back(), '\n');
	EXPECT_EQ(second.find('\n'), second.size() - 1) << "one line, cut short";
}

TEST(Slog, NoChannelWritesNothing)
{
	slog_open(0, nullptr);
	EXPECT_EQ(captured([] { SLOG_ERR("nowhere"); }), "");
	slog_open(SLOG_STDERR, nullptr);
}

// In a child with a private /dev (a tmpfs holding a datagram socket as
// /dev/log and a plain file as /dev/kmsg), log through both channels and
// hand back what arrived. Empty when the host does not allow it.
std::string log_in_private_dev()
{
	int out[2];
	if (pipe(out) < 0)
		return "";
	pid_t pid = fork();
	if (pid == 0) {
		close(out[0]);
		if (unshare(CLONE_NEWNS) < 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
		    mount("none", "/dev", "tmpfs", 0, nullptr) < 0)
			_exit(3);
		int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
		sockaddr_un sa{};
		sa.sun_family = AF_UNIX;
		strcpy(sa.sun_path, "/dev/log");
		if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) < 0)
			_exit(4);
		close(open("/dev/kmsg", O_CREAT | O_WRONLY, 0600));
		slog_open(SLOG_SYSLOG | SLOG_KMSG, "slogtest");
		slog_threshold(LOG_NOTICE);
		SLOG_INFO("dropped");
		SLOG_ERR("to %s", "both");
		char dgram[512];
		ssize_t n = recv(sock, dgram, sizeof(dgram), MSG_DONTWAIT);
		std::string text = n > 0 ? std::string(dgram, size_t(n)) : "";
		text += "|";
		int k = open("/dev/kmsg", O_RDONLY);
		n = read(k, dgram, sizeof(dgram));
		if (n > 0)
			text.append(dgram, size_t(n));
		if (write(out[1], text.data(), text.size()) < 0)
			_exit(5);
		_exit(0);
	}
	close(out[1]);
	std::string text;
	char buf[1024];
	ssize_t n;
	while ((n = read(out[0], buf, sizeof(buf))) > 0)
		text.append(buf, size_t(n));
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

TEST(Slog, SyslogAndKernelLog)
{
	std::string text = log_in_private_dev();
	if (text.empty())
		GTEST_SKIP() << "no private mount namespace here";
	std::string sys = text.substr(0, text.find('|'));
	std::string kmsg = text.substr(text.find('|') + 1);
	// syslog: facility daemon (3) and error (3) make <27>, the pid follows the identity.
	EXPECT_EQ(sys.rfind("<27>", 0), 0u) << sys;
	EXPECT_NE(sys.find("slogtest["), std::string::npos) << sys;
	EXPECT_NE(sys.find("]: to both"), std::string::npos) << sys;
	EXPECT_EQ(sys.find("dropped"), std::string::npos);
	EXPECT_EQ(kmsg.rfind("<27>slogtest[", 0), 0u) << kmsg;
	EXPECT_EQ(kmsg.substr(kmsg.find("]: ")), "]: to both\n");
}

} // namespace
