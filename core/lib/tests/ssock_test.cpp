#include <libsarn/ssock.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int local_port(int fd)
{
	sockaddr_storage ss;
	socklen_t len = sizeof(ss);
	getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
	if (ss.ss_family == AF_INET)
		return ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
	return ntohs(reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port);
}

void exchange(int server, int client, bool stream)
{
	int peer = server;
	if (stream) {
		peer = accept(server, nullptr, nullptr);
		ASSERT_GE(peer, 0);
	}
	ASSERT_EQ(write(client, "ping", 4), 4);
	char buf[8] = {};
	pollfd pfd{peer, POLLIN, 0};
	ASSERT_EQ(poll(&pfd, 1, 2000), 1);
	ASSERT_EQ(read(peer, buf, sizeof(buf)), 4);
	EXPECT_STREQ(buf, "ping");
	if (stream)
		close(peer);
}

TEST(ssock, unix_stream_server_and_client)
{
	char dir[] = "/tmp/ssock.XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string path = std::string(dir) + "/s.sock";
	int srv = ssock(SSOCK_UNIX | SSOCK_SERVER, path.c_str(), nullptr);
	ASSERT_GE(srv, 0);
	EXPECT_TRUE(fcntl(srv, F_GETFD) & FD_CLOEXEC);
	// A second server on the same path fails instead of stealing it.
	EXPECT_LT(ssock(SSOCK_UNIX | SSOCK_SERVER, path.c_str(), nullptr), 0);
	int cl = ssock(SSOCK_UNIX | SSOCK_NONBLOCK, path.c_str(), nullptr);
	ASSERT_GE(cl, 0);
	EXPECT_TRUE(fcntl(cl, F_GETFL) & O_NONBLOCK);
	exchange(srv, cl, true);
	close(cl);
	close(srv);
	unlink(path.c_str());
	// Nobody listens any more, and a path too long for a socket address.
	EXPECT_LT(ssock(SSOCK_UNIX, path.c_str(), nullptr), 0);
	EXPECT_EQ(ssock(SSOCK_UNIX, std::string(200, 'x').c_str(), nullptr), -ENAMETOOLONG);
	rmdir(dir);
}

TEST(ssock, tcp_and_udp_over_loopback)
{
	struct {
		int type;
		const char *host;
		bool stream;
	} cases[] = {
	        {SSOCK_TCP | SSOCK_IPV4ONLY, "127.0.0.1", true},
	        {SSOCK_TCP | SSOCK_IPV6ONLY, "::1", true},
	        {SSOCK_UDP | SSOCK_IPV4ONLY, "127.0.0.1", false},
	        {SSOCK_UDP | SSOCK_IPV6ONLY, "::1", false},
	};
	for (auto &c : cases) {
		int srv = ssock(c.type | SSOCK_SERVER | SSOCK_NUMERIC, c.host, "0");
		ASSERT_GE(srv, 0) << c.host;
		std::string port = std::to_string(local_port(srv));
		int cl = ssock(c.type | SSOCK_NUMERIC, c.host, port.c_str());
		ASSERT_GE(cl, 0) << c.host;
		exchange(srv, cl, c.stream);
		close(cl);
		close(srv);
	}
	// The family restriction holds: an IPv6 address under IPv4 only fails.
	EXPECT_LT(ssock(SSOCK_TCP | SSOCK_IPV4ONLY | SSOCK_NUMERIC, "::1", "1"), 0);
	// A refused TCP connection is reported at once when blocking.
	int srv =
	        ssock(SSOCK_TCP | SSOCK_SERVER | SSOCK_NUMERIC | SSOCK_IPV4ONLY, "127.0.0.1", "0");
	std::string port = std::to_string(local_port(srv));
	close(srv);
	EXPECT_EQ(ssock(SSOCK_TCP | SSOCK_NUMERIC, "127.0.0.1", port.c_str()), -ECONNREFUSED);
}

} // namespace
