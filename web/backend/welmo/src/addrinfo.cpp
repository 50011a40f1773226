// Name resolution: getaddrinfo and getnameinfo.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "sockaddr.hpp"

namespace welmo
{

static void release_addrinfo(void *p)
{
	freeaddrinfo(static_cast<struct addrinfo *>(p));
}

static const char *socktype_name(int type)
{
	switch (type) {
	case SOCK_STREAM:
		return "stream";
	case SOCK_DGRAM:
		return "dgram";
	default:
		return "raw";
	}
}

static int l_getaddrinfo(lua_State *L)
{
	const char *host = luaL_optstring(L, 1, nullptr);
	int family = check_word(L, 2, family_words, "any", family_supported);
	char port_buf[16];
	const char *service = opt_service(L, 3, port_buf);
	holder *h = new_holder(L, release_addrinfo);
	struct addrinfo hints = {};
	hints.ai_family = family;
	struct addrinfo *res = nullptr;
	int rc = getaddrinfo(host, service, &hints, &res);
	if (rc != 0)
		return push_gai_error(L, rc);
	h->ptr = res;
	lua_newtable(L);
	int i = 0;
	for (const struct addrinfo *ai = res; ai; ai = ai->ai_next) {
		if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
			continue;
		lua_createtable(L, 0, 4);
		lua_pushstring(L, ai->ai_family == AF_INET ? "inet" : "inet6");
		lua_setfield(L, -2, "family");
		lua_pushstring(L, socktype_name(ai->ai_socktype));
		lua_setfield(L, -2, "socktype");
		push_sockaddr(L, ai->ai_addr, ai->ai_addrlen);
		lua_setfield(L, -3, "port");
		lua_setfield(L, -2, "address");
		lua_rawseti(L, -2, ++i);
	}
	return 1;
}

// The reply of a resolving child: the resolver's code, then the name.
struct name_reply {
	int code;
	char host[NI_MAXHOST];
};

static long remaining_ms(const struct timespec &deadline)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1000000;
}

// Looks the address up in a child process and waits at most timeout_ms
// for its answer; on time-out the child is killed. Unlike an alarm that
// jumps out of the resolver, this leaves no lock or allocation of the
// resolver half-done in this process.
static int lookup_in_child(const struct sockaddr *sa, socklen_t len, long timeout_ms,
                           name_reply *reply)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return EAI_SYSTEM;
	pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		return EAI_SYSTEM;
	}
	if (pid == 0) {
		close(fds[0]);
		name_reply r = {};
		r.code = getnameinfo(sa, len, r.host, sizeof r.host, nullptr, 0, 0);
		const char *p = reinterpret_cast<const char *>(&r);
		size_t left = sizeof r;
		while (left > 0) {
			ssize_t n = write(fds[1], p, left);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			p += n;
			left -= static_cast<size_t>(n);
		}
		_exit(0);
	}
	close(fds[1]);
	struct timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += timeout_ms / 1000;
	deadline.tv_nsec += (timeout_ms % 1000) * 1000000;
	if (deadline.tv_nsec >= 1000000000) {
		deadline.tv_sec++;
		deadline.tv_nsec -= 1000000000;
	}
	char *p = reinterpret_cast<char *>(reply);
	size_t got = 0;
	int code = EAI_AGAIN;
	for (;;) {
		long wait_ms = remaining_ms(deadline);
		if (wait_ms < 0)
			wait_ms = 0;
		if (wait_ms > INT_MAX)
			wait_ms = INT_MAX;
		struct pollfd pfd = {fds[0], POLLIN, 0};
		int ready = poll(&pfd, 1, static_cast<int>(wait_ms));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			break; // timed out (or poll failed): give up on the child
		ssize_t n = read(fds[0], p + got, sizeof *reply - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			code = EAI_SYSTEM;
			break;
		}
		got += static_cast<size_t>(n);
		if (got == sizeof *reply) {
			code = reply->code;
			break;
		}
	}
	close(fds[0]);
	if (got != sizeof *reply)
		kill(pid, SIGKILL);
	while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
	}
	return code;
}

static int l_getnameinfo(lua_State *L)
{
	const char *text = luaL_checkstring(L, 1);
	int family = check_word(L, 2, family_words, "any", family_supported);
	bool timed = !lua_isnoneornil(L, 3);
	// A negative time-out leaves the resolver no time at all.
	int timeout = timed ? opt_timeout_ms(L, 3, 0) : 0;
	if (timeout < 0)
		timeout = 0;
	struct sockaddr_storage ss = {};
	socklen_t len = 0;
	auto *in = reinterpret_cast<struct sockaddr_in *>(&ss);
	auto *in6 = reinterpret_cast<struct sockaddr_in6 *>(&ss);
	if ((family == AF_UNSPEC || family == AF_INET) &&
	    inet_pton(AF_INET, text, &in->sin_addr) == 1) {
		in->sin_family = AF_INET;
		len = sizeof *in;
	} else if ((family == AF_UNSPEC || family == AF_INET6) &&
	           inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
		in6->sin6_family = AF_INET6;
		len = sizeof *in6;
	} else {
		return push_gai_error(L, EAI_NONAME);
	}
	const auto *sa = reinterpret_cast<const struct sockaddr *>(&ss);
	name_reply reply = {};
	int code = timed ? lookup_in_child(sa, len, timeout, &reply)
	                 : getnameinfo(sa, len, reply.host, sizeof reply.host, nullptr, 0, 0);
	if (code != 0)
		return push_gai_error(L, code);
	reply.host[sizeof reply.host - 1] = '\0';
	lua_pushstring(L, reply.host);
	return 1;
}

static const luaL_Reg functions[] = {
        {"getaddrinfo", l_getaddrinfo}, {"getnameinfo", l_getnameinfo}, {nullptr, nullptr}};

void open_addrinfo(lua_State *L)
{
	set_functions(L, functions);
}

} // namespace welmo
