// Form bodies and command lines of the command runner.
#include "cgi_exec.h"

#include <gtest/gtest.h>

namespace
{

TEST(CgiExecForm, ReadsUrlencodedAndMultipartForms)
{
	std::map<std::string, std::string> f;
	ASSERT_TRUE(form_parse("application/x-www-form-urlencoded",
	                       "sessionid=abc&command=%2Fbin%2Fecho+a%20b&x", f));
	EXPECT_EQ(f["sessionid"], "abc");
	EXPECT_EQ(f["command"], "/bin/echo a b");

	std::string body =
	        "--XyZ\r\nContent-Disposition: form-data; name=\"sessionid\"\r\n\r\n"
	        "0123\r\n--XyZ\r\nContent-Disposition: form-data; name=\"command\"\r\n\r\n"
	        "/usr/libexec/yuvo-peeraddr\r\n--XyZ--\r\n";
	f.clear();
	ASSERT_TRUE(form_parse("multipart/form-data; boundary=XyZ", body, f));
	EXPECT_EQ(f["sessionid"], "0123");
	EXPECT_EQ(f["command"], "/usr/libexec/yuvo-peeraddr");

	EXPECT_FALSE(form_parse("text/plain", "a=b", f));
	EXPECT_FALSE(form_parse("application/x-www-form-urlencoded", "a=%4", f));
	EXPECT_FALSE(form_parse("multipart/form-data; boundary=XyZ", "--XyZ\r\nbroken", f));
}

TEST(CgiExecForm, SplitsCommandsWithoutAShell)
{
	std::vector<std::string> argv;
	std::string norm;
	ASSERT_TRUE(command_split("  /usr/libexec/opkg-call   install  foo ", argv, norm));
	EXPECT_EQ(norm, "/usr/libexec/opkg-call install foo");
	ASSERT_EQ(argv.size(), 3u);
	// shell syntax is just words: nothing expands or chains
	ASSERT_TRUE(command_split("/bin/echo $(id);rm -rf /", argv, norm));
	EXPECT_EQ(argv[1], "$(id);rm");

	const char *bad[] = {"", "   ", "echo hi", "./x", "/bin/echo a\nb", "/bin/echo a\rb"};
	for (const char *b : bad)
		EXPECT_FALSE(command_split(b, argv, norm)) << b;
}

TEST(CgiExecForm, SessionIdsAre32HexCharacters)
{
	EXPECT_TRUE(session_id_ok("0123456789abcdefABCDEF0123456789"));
	EXPECT_FALSE(session_id_ok("0123456789abcdefABCDEF012345678"));
	EXPECT_FALSE(session_id_ok("../../../../../../../../etc/pass"));
	EXPECT_FALSE(session_id_ok(""));
}

} // namespace
