// The kept descriptors of served files: every use answers as a fresh open
// of the path would.
#include "file_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

class FileCache : public ::testing::Test
{
protected:
	std::string dir;

	void SetUp() override
	{
		char tmpl[] = "/tmp/sorvex-cache-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override
	{
		file_cache_clear();
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::string put(const std::string &name, const std::string &text)
	{
		std::string p = dir + "/" + name;
		FILE *f = fopen(p.c_str(), "w");
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		return p;
	}
	// What a request for the path would send, and its length.
	static std::string read_all(const std::string &path, int *err = nullptr)
	{
		int e = 0;
		cached_file *f = file_cache_get(path, e);
		if (err)
			*err = e;
		if (!f)
			return "<" + std::to_string(e) + ">";
		std::string out(size_t(f->st.st_size), '\0');
		ssize_t n = pread(f->fd, out.data(), out.size(), 0);
		out.resize(n < 0 ? 0 : size_t(n));
		file_cache_put(f);
		return out;
	}
};

TEST_F(FileCache, RepeatedUseKeepsTheDescriptor)
{
	std::string p = put("a.html", "hello");
	int err = 0;
	cached_file *f = file_cache_get(p, err);
	ASSERT_NE(f, nullptr);
	int fd = f->fd;
	file_cache_put(f);
	f = file_cache_get(p, err);
	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->fd, fd);
	EXPECT_EQ(f->st.st_size, 5);
	file_cache_put(f);
}

// Each change a fresh open would see: rewritten in place (longer, then
// shorter), replaced by another file, removed, turned into a directory.
TEST_F(FileCache, AnswersForThePathAsItIsNow)
{
	std::string p = put("a.html", "hello");
	EXPECT_EQ(read_all(p), "hello");
	put("a.html", "hello, world");
	EXPECT_EQ(read_all(p), "hello, world");
	put("a.html", "hi");
	EXPECT_EQ(read_all(p), "hi");

	std::string q = put("b.html", "other");
	ASSERT_EQ(rename(q.c_str(), p.c_str()), 0);
	EXPECT_EQ(read_all(p), "other");

	ASSERT_EQ(unlink(p.c_str()), 0);
	int err = 0;
	read_all(p, &err);
	EXPECT_EQ(err, ENOENT);
	put("a.html", "back");
	EXPECT_EQ(read_all(p), "back");

	ASSERT_EQ(unlink(p.c_str()), 0);
	ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
	read_all(p, &err);
	EXPECT_EQ(err, EISDIR);
}

// What is no regular file is refused without blocking on it.
TEST_F(FileCache, RefusesWhatIsNoFile)
{
	int err = 0;
	read_all(dir, &err);
	EXPECT_EQ(err, EISDIR);
	std::string fifo = dir + "/pipe";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	read_all(fifo, &err);
	EXPECT_EQ(err, ENOENT);
	read_all(dir + "/none", &err);
	EXPECT_EQ(err, ENOENT);
}

// A use that holds a file keeps its descriptor open even when the cache
// lets the entry go (the path changed meanwhile); large files are not kept.
TEST_F(FileCache, HeldFilesOutliveTheirEntry)
{
	std::string p = put("a.html", "first");
	int err = 0;
	cached_file *held = file_cache_get(p, err);
	ASSERT_NE(held, nullptr);
	std::string q = put("b.html", "second");
	ASSERT_EQ(rename(q.c_str(), p.c_str()), 0);
	EXPECT_EQ(read_all(p), "second");
	char buf[8] = {};
	EXPECT_EQ(pread(held->fd, buf, sizeof(buf), 0), 5);
	EXPECT_STREQ(buf, "first");
	int fd = held->fd;
	file_cache_put(held);
	EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed with its last use

	std::string big = put("big.bin", std::string(300 * 1024, 'x'));
	cached_file *f = file_cache_get(big, err);
	ASSERT_NE(f, nullptr);
	fd = f->fd;
	file_cache_put(f);
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// More files than the cache keeps: the least used idle one goes, a held one
// stays open and valid.
TEST_F(FileCache, EvictsOnlyIdleEntries)
{
	int err = 0;
	std::string first = put("f0", "zero");
	cached_file *held = file_cache_get(first, err);
	ASSERT_NE(held, nullptr);
	for (int i = 1; i < 40; i++) {
		std::string name = "f" + std::to_string(i);
		EXPECT_EQ(read_all(put(name, name)), name);
	}
	char buf[8] = {};
	EXPECT_EQ(pread(held->fd, buf, sizeof(buf), 0), 4);
	EXPECT_STREQ(buf, "zero");
	file_cache_put(held);
	EXPECT_EQ(read_all(first), "zero");
}

} // namespace
