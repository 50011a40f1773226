// The bench's HTTP client, the same for both servers: `conc` connections at
// once to 127.0.0.1:<port>, GET <path> until <requests> answers came, and
// the time each request took, from its connect (or, on a kept connection,
// from its write) to the last byte of its answer.
//   http_client <port> <path> <requests> <conc> [keep]
// Prints "<median us> <mean us> <90th percentile us> <failed>". Without
// `keep` every request is HTTP/1.0 on a new connection, read to the
// server's end; with it HTTP/1.1 on kept connections, each answer framed by
// its Content-Length (a closed connection is opened again).
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

int64_t now_ns()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct slot {
	int fd = -1;
	bool connecting = false;
	size_t sent = 0;
	bool reused = false; // a kept connection, which the server may end
	std::string in;
	int64_t start = 0;
};

sockaddr_in server{};
std::string request;
bool keep = false;
int epfd = -1;
std::vector<int64_t> times;
int failed = 0, started = 0, total = 0;

void drop(slot &s)
{
	if (s.fd >= 0) {
		epoll_ctl(epfd, EPOLL_CTL_DEL, s.fd, nullptr);
		close(s.fd);
	}
	s.fd = -1;
}

void watch(slot &s, uint32_t events)
{
	epoll_event ev{};
	ev.events = events;
	ev.data.ptr = &s;
	epoll_ctl(epfd, EPOLL_CTL_MOD, s.fd, &ev);
}

bool send_rest(slot &s)
{
	while (s.sent < request.size()) {
		ssize_t n =
		        send(s.fd, request.data() + s.sent, request.size() - s.sent, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN) {
			watch(s, EPOLLOUT);
			return true;
		}
		if (n < 0)
			return false;
		s.sent += size_t(n);
	}
	watch(s, EPOLLIN);
	return true;
}

// Starts the next request on the slot: on its kept connection, or a new one.
void begin(slot &s)
{
	if (started >= total) {
		drop(s);
		return;
	}
	started++;
	s.start = now_ns();
	s.sent = 0;
	s.in.clear();
	s.reused = s.fd >= 0;
	if (s.fd < 0) {
		s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		int one = 1;
		setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
		epoll_event ev{};
		ev.events = EPOLLOUT;
		ev.data.ptr = &s;
		epoll_ctl(epfd, EPOLL_CTL_ADD, s.fd, &ev);
		int r = connect(s.fd, reinterpret_cast<sockaddr *>(&server), sizeof(server));
		s.connecting = r < 0 && errno == EINPROGRESS;
		if (r < 0 && !s.connecting) {
			failed++;
			drop(s);
			return begin(s);
		}
		if (s.connecting)
			return;
	}
	if (!send_rest(s)) {
		failed++;
		drop(s);
		begin(s);
	}
}

// The answer's length when its head is complete (-1: not yet, -2: bad).
long answer_length(const std::string &in, bool &close_after)
{
	size_t end = in.find("\r\n\r\n");
	if (end == std::string::npos)
		return -1;
	if (in.compare(0, 9, "HTTP/1.1 ") != 0 && in.compare(0, 9, "HTTP/1.0 ") != 0)
		return -2;
	if (in.compare(9, 3, "200") != 0)
		return -2;
	std::string head = in.substr(0, end);
	for (char &ch : head)
		ch = char(tolower((unsigned char)ch));
	close_after = head.find("\r\nconnection: close") != std::string::npos;
	size_t cl = head.find("\r\ncontent-length:");
	if (cl == std::string::npos)
		return -2;
	return long(end + 4) + strtol(head.c_str() + cl + 17, nullptr, 10);
}

void finished(slot &s, bool ok)
{
	if (ok)
		times.push_back(now_ns() - s.start);
	else
		failed++;
}

void readable(slot &s)
{
	char buf[65536];
	bool eof = false;
	for (;;) {
		ssize_t n = recv(s.fd, buf, sizeof(buf), 0);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			break;
		if (n <= 0) {
			eof = true;
			break;
		}
		s.in.append(buf, size_t(n));
	}
	if (!keep) {
		if (!eof)
			return;
		// an answer read to the end of its connection
		finished(s, s.in.size() > 12 && s.in.compare(0, 5, "HTTP/") == 0 &&
		                    s.in.compare(9, 3, "200") == 0);
		drop(s);
		begin(s);
		return;
	}
	if (eof && s.reused && s.in.empty()) {
		// the server ended a kept connection: the request goes again
		drop(s);
		started--;
		begin(s);
		return;
	}
	bool close_after = false;
	long len = answer_length(s.in, close_after);
	if (!eof && (len == -1 || (len >= 0 && s.in.size() < size_t(len))))
		return;
	finished(s, len >= 0 && s.in.size() == size_t(len));
	if (eof || len < 0 || close_after)
		drop(s);
	begin(s);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 5) {
		fprintf(stderr, "usage: %s <port> <path> <requests> <conc> [keep]\n", argv[0]);
		return 2;
	}
	server.sin_family = AF_INET;
	server.sin_port = htons(uint16_t(atoi(argv[1])));
	server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	total = atoi(argv[3]);
	int conc = std::max(1, atoi(argv[4]));
	keep = argc > 5 && !strcmp(argv[5], "keep");
	request = std::string("GET ") + argv[2] + (keep ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n") +
	          "Host: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
	epfd = epoll_create1(EPOLL_CLOEXEC);
	std::vector<slot> slots(static_cast<size_t>(conc));
	times.reserve(size_t(total));
	for (auto &s : slots)
		begin(s);
	epoll_event ev[16];
	while (size_t(failed) + times.size() < size_t(total)) {
		int n = epoll_wait(epfd, ev, 16, 10000);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			fprintf(stderr, "http_client: no answer for 10 s\n");
			return 1;
		}
		for (int i = 0; i < n; i++) {
			slot &s = *static_cast<slot *>(ev[i].data.ptr);
			if (s.fd < 0)
				continue;
			if (ev[i].events & EPOLLOUT) {
				int err = 0;
				socklen_t el = sizeof(err);
				getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &el);
				s.connecting = false;
				if (err || !send_rest(s)) {
					failed++;
					drop(s);
					begin(s);
				}
				continue;
			}
			readable(s);
		}
	}
	if (times.empty()) {
		printf("0 0 0 %d\n", failed);
		return 1;
	}
	std::sort(times.begin(), times.end());
	int64_t sum = 0;
	for (int64_t t : times)
		sum += t;
	printf("%lld %lld %lld %d\n", (long long)(times[times.size() / 2] / 1000),
	       (long long)(sum / int64_t(times.size()) / 1000),
	       (long long)(times[times.size() * 9 / 10] / 1000), failed);
	return failed ? 1 : 0;
}
