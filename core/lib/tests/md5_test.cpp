// MD5 against the RFC 1321 test suite and the system's md5sum.
#include <libsarn/md5.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

std::string hex(const uint8_t d[MD5_DIGEST_LEN])
{
	static const char x[] = "0123456789abcdef";
	std::string s;
	for (int i = 0; i < MD5_DIGEST_LEN; i++) {
		s += x[d[i] >> 4];
		s += x[d[i] & 15];
	}
	return s;
}

std::string digest(const std::string &data, size_t piece)
{
	md5_ctx ctx;
	md5_begin(&ctx);
	for (size_t i = 0; i < data.size(); i += piece)
		md5_hash(data.data() + i, std::min(piece, data.size() - i), &ctx);
	uint8_t d[MD5_DIGEST_LEN];
	md5_end(d, &ctx);
	return hex(d);
}

TEST(Md5, Rfc1321Suite)
{
	struct tcase {
		const char *in, *md5;
	};
	const tcase suite[] = {
	        {"", "d41d8cd98f00b204e9800998ecf8427e"},
	        {"a", "0cc175b9c0f1b6a831c399e269772661"},
	        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
	        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
	        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
	         "d174ab98d277d9f5a5611c2c9f419d9f"},
	        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
	         "0",
	         "57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (const auto &c : suite) {
		// Fed whole and in every piece size up to a block and beyond.
		for (size_t piece = 1; piece <= 70; piece++)
			ASSERT_EQ(digest(c.in, piece), c.md5)
			        << '"' << c.in << "\" in pieces of " << piece;
		EXPECT_EQ(digest(c.in, 1 << 20), c.md5);
	}
}

std::string run(const std::string &cmd)
{
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return "";
	char line[256] = "";
	if (!fgets(line, sizeof(line), p))
		line[0] = '\0';
	pclose(p);
	return line;
}

TEST(Md5, FilesAgreeWithMd5sum)
{
	// Lengths around the padding boundaries (55, 56, 64) and a long file.
	for (size_t len : {0, 55, 56, 57, 63, 64, 65, 119, 120, 128, 100000}) {
		char path[] = "/tmp/md5_testXXXXXX";
		int fd = mkstemp(path);
		ASSERT_GE(fd, 0);
		std::string data;
		for (size_t i = 0; i < len; i++)
			data += char((i * 131 + len) & 0xff);
		ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
		close(fd);
		uint8_t d[MD5_DIGEST_LEN];
		ASSERT_EQ(md5sum(path, d), 0);
		EXPECT_EQ(hex(d), run(std::string("md5sum ") + path).substr(0, 32)) << len;
		EXPECT_EQ(digest(data, 7), hex(d));
		unlink(path);
	}
	uint8_t d[MD5_DIGEST_LEN];
	EXPECT_EQ(md5sum("/nonexistent/file", d), -ENOENT);
	EXPECT_EQ(md5sum("/tmp", d), -EISDIR);
}

} // namespace
