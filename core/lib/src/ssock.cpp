#include <libsarn/ssock.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

int sock_flags(int type)
{
	int f = 0;
	if (!(type & SSOCK_NOCLOEXEC))
		f |= SOCK_CLOEXEC;
	if (type & SSOCK_NONBLOCK)
		f |= SOCK_NONBLOCK;
	return f;
}

int fail(int fd)
{
	int err = errno ? -errno : -1;
	close(fd);
	return err;
}

int open_unix(int type, const char *path)
{
	sockaddr_un sun;
	memset(&sun, 0, sizeof(sun));
	sun.sun_family = AF_UNIX;
	if (!path || strlen(path) >= sizeof(sun.sun_path))
		return -ENAMETOOLONG;
	strcpy(sun.sun_path, path);
	int stype = (type & SSOCK_UDP) ? SOCK_DGRAM : SOCK_STREAM;
	int fd = socket(AF_UNIX, stype | sock_flags(type), 0);
	if (fd < 0)
		return -errno;
	if (type & SSOCK_SERVER) {
		if (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) < 0)
			return fail(fd);
		if (stype == SOCK_STREAM && listen(fd, SOMAXCONN) < 0)
			return fail(fd);
	} else if (connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) < 0 &&
	           errno != EINPROGRESS) {
		return fail(fd);
	}
	return fd;
}

int open_inet(int type, const char *host, const char *service)
{
	addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = (type & SSOCK_IPV4ONLY)   ? AF_INET
	                  : (type & SSOCK_IPV6ONLY) ? AF_INET6
	                                            : AF_UNSPEC;
	bool udp = type & SSOCK_UDP;
	hints.ai_socktype = udp ? SOCK_DGRAM : SOCK_STREAM;
	hints.ai_protocol = udp ? IPPROTO_UDP : IPPROTO_TCP;
	if (type & SSOCK_SERVER)
		hints.ai_flags |= AI_PASSIVE;
	if (type & SSOCK_NUMERIC)
		hints.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
	addrinfo *res;
	if (getaddrinfo(host, service, &hints, &res) != 0)
		return -1;
	int fd = -1, err = -ECONNREFUSED;
	for (addrinfo *ai = res; ai; ai = ai->ai_next) {
		fd = socket(ai->ai_family, ai->ai_socktype | sock_flags(type), ai->ai_protocol);
		if (fd < 0) {
			err = -errno;
			continue;
		}
		if (type & SSOCK_SERVER) {
			int on = 1;
			setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
			if (ai->ai_family == AF_INET6 && (type & SSOCK_IPV6ONLY))
				setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
			if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 &&
			    (udp || listen(fd, SOMAXCONN) == 0))
				break;
		} else if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS) {
			break;
		}
		err = fail(fd);
		fd = -1;
	}
	freeaddrinfo(res);
	return fd >= 0 ? fd : err;
}

} // namespace

extern "C" int ssock(int type, const char *host, const char *service)
{
	errno = 0;
	if (type & SSOCK_UNIX)
		return open_unix(type, host);
	return open_inet(type, host, service);
}
