// The request head parser and the CGI reply head parser.
#include "cgi_reply.h"
#include "http_request.h"

#include <gtest/gtest.h>

namespace
{

int parse(const std::string &s, http_request &r, int &status)
{
	status = 0;
	return http_parse_head(s.data(), s.size(), r, &status);
}

TEST(HttpRequest, ParsesAHeadWithPathQueryAndHeaders)
{
	std::string s = "GET /a/./b/../c%20d?x=1&y=%2F HTTP/1.1\r\nHost: h\r\n"
	                "Cookie:  a=1 \r\nContent-Length: 5\r\n\r\nhello";
	http_request r;
	int st;
	ASSERT_EQ(parse(s, r, st), int(s.size()) - 5);
	EXPECT_EQ(r.method, "GET");
	EXPECT_EQ(r.path, "/a/c d");
	EXPECT_EQ(r.query, "x=1&y=%2F");
	EXPECT_EQ(r.target, "/a/./b/../c%20d?x=1&y=%2F");
	ASSERT_NE(r.header("cookie"), nullptr);
	EXPECT_EQ(*r.header("COOKIE"), "a=1");
	EXPECT_EQ(r.content_length, 5);
	EXPECT_TRUE(r.keep_alive);
}

TEST(HttpRequest, WaitsForTheEmptyLine)
{
	http_request r;
	int st;
	EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: h\r\n", r, st), 0);
	EXPECT_EQ(parse("GET / HTT", r, st), 0);
	// bare line feeds end lines too
	EXPECT_GT(parse("GET / HTTP/1.1\nHost: h\n\n", r, st), 0);
}

TEST(HttpRequest, KeepAliveFollowsVersionAndConnection)
{
	struct {
		const char *head;
		bool keep;
	} cases[] = {
	        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
	        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n\r\n", false},
	        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: foo, close\r\n\r\n", false},
	        {"GET / HTTP/1.0\r\n\r\n", false},
	        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
	};
	for (const auto &c : cases) {
		http_request r;
		int st;
		ASSERT_GT(parse(c.head, r, st), 0) << c.head;
		EXPECT_EQ(r.keep_alive, c.keep) << c.head;
	}
}

TEST(HttpRequest, RefusesMalformedHeadsWithTheirStatus)
{
	std::string big_line = "GET /" + std::string(HTTP_HEAD_MAX, 'a');
	std::string many = "GET / HTTP/1.1\r\nHost: h\r\n";
	for (size_t i = 0; i < HTTP_HEADERS_MAX; i++)
		many += "X-A: b\r\n";
	many += "\r\n";
	struct {
		std::string head;
		int status;
	} cases[] = {
	        {"GET / HTTP/1.1\r\n\r\n", 400}, // no Host
	        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
	        {"GET / HTTP/1.1 x\r\nHost: h\r\n\r\n", 400},
	        {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET http://x/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /../etc/passwd HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /%2e%2e/x HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /a%00b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /a%4 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /a%0d%0aSet-Cookie:x HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET /a%7f HTTP/1.1\r\nHost: h\r\n\r\n", 400},
	        {"GET / HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n", 400},
	        {"GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n", 400},
	        {"GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", 400},
	        {std::string("GET / HTTP/1.1\r\nHost: h\r\nX: a\0b\r\n\r\n", 35), 400},
	        {"GET / HTTP/1.1\r\nHost: h\r\nNoColon\r\n\r\n", 400},
	        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1x\r\n\r\n", 400},
	        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
	        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
	         400},
	        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n", 413},
	        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
	        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
	        {"POST / HTTP/1.1\r\nHost: h\r\nExpect: magic\r\n\r\n", 417},
	        {big_line, 414},
	        {"GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(HTTP_HEAD_MAX, 'a'), 431},
	        {many, 431},
	};
	for (const auto &c : cases) {
		http_request r;
		int st;
		EXPECT_EQ(parse(c.head, r, st), -1) << c.head.substr(0, 80);
		EXPECT_EQ(st, c.status) << c.head.substr(0, 80);
	}
}

TEST(HttpRequest, NormalisesPaths)
{
	struct {
		const char *in, *out;
	} ok[] = {{"/", "/"},        {"//a//b", "/a/b"}, {"/a/", "/a/"},
	          {"/a/b/..", "/a"}, {"/a/./", "/a/"},   {"/a/../b/", "/b/"}};
	for (const auto &c : ok) {
		std::string out;
		ASSERT_TRUE(http_normalise_path(c.in, out)) << c.in;
		EXPECT_EQ(out, c.out) << c.in;
	}
	std::string out;
	EXPECT_FALSE(http_normalise_path("/a/../..", out));
}

TEST(CgiReply, TakesStatusAndPassesOtherHeaders)
{
	std::string s = "Status: 404 Gone Away\r\nContent-Type: text/plain\r\nX-A: b c\r\n\r\nbody";
	cgi_reply_head h;
	ASSERT_EQ(cgi_parse_reply(s.data(), s.size(), h), int(s.size()) - 4);
	EXPECT_EQ(h.status, 404);
	EXPECT_EQ(h.reason, "Gone Away");
	ASSERT_EQ(h.headers.size(), 2u);
	EXPECT_EQ(h.headers[0].name, "Content-Type");
	EXPECT_EQ(h.headers[1].value, "b c");

	std::string plain = "Content-Type: text/html\n\n";
	ASSERT_GT(cgi_parse_reply(plain.data(), plain.size(), h), 0);
	EXPECT_EQ(h.status, 200);
	EXPECT_EQ(h.reason, "OK");

	std::string no_reason = "Status: 302\r\nLocation: /x\r\n\r\n";
	ASSERT_GT(cgi_parse_reply(no_reason.data(), no_reason.size(), h), 0);
	EXPECT_EQ(h.status, 302);
	EXPECT_EQ(h.reason, "Found");
}

TEST(CgiReply, DropsFramingHeadersOfTheScript)
{
	std::string s = "Content-Length: 3\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
	                "X-Keep: 1\r\n\r\n";
	cgi_reply_head h;
	ASSERT_GT(cgi_parse_reply(s.data(), s.size(), h), 0);
	ASSERT_EQ(h.headers.size(), 1u);
	EXPECT_EQ(h.headers[0].name, "X-Keep");
}

TEST(CgiReply, RefusesHeadersThatCouldSplitTheReply)
{
	const std::string cases[] = {
	        "X-A: a\rInjected: 1\r\n\r\n",
	        std::string("X-A: a\0b\r\n\r\n", 12),
	        "X-A: a\x01\r\n\r\n",
	        "Bad Name: x\r\n\r\n",
	        ": x\r\n\r\n",
	        "no colon\r\n\r\n",
	        "Status: 20\r\n\r\n",
	        "Status: 999 x\r\n\r\n",
	        "Status: 200x\r\n\r\n",
	        "Status: 200\r\nStatus: 404\r\n\r\n",
	        "X: " + std::string(CGI_HEAD_MAX, 'a'),
	};
	for (const auto &c : cases) {
		cgi_reply_head h;
		EXPECT_EQ(cgi_parse_reply(c.data(), c.size(), h), -1) << c.substr(0, 40);
	}
	cgi_reply_head h;
	EXPECT_EQ(cgi_parse_reply("X-A: b\r\n", 8, h), 0);
}

} // namespace
