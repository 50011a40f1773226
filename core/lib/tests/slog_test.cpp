// The log call on standard error: threshold, format, one line per call.
#include <libsarn/slog.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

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
	ASSERT_EQ(out.substr(0, out.find('\n') + 1), std::string("open: ") + strerror(ENOENT) + "\n");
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

} // namespace
