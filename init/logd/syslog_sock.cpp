// /dev/log: one syslog line per datagram, "<PRI>" first, often a time
// stamp after it, which the buffer's own time replaces.
#include "logd.h"

#include <libsarn/sloop.h>

#include <cctype>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

sloop_fd sock;

// "Mmm dd hh:mm:ss "
bool has_stamp(const char *p, size_t n)
{
	return n >= 16 && isalpha((unsigned char)p[0]) && p[3] == ' ' && p[6] == ' ' &&
	       p[9] == ':' && p[12] == ':' && p[15] == ' ';
}

void handle(char *buf, size_t n)
{
	// no line ends inside an entry
	while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\0'))
		n--;
	int prio = LOG_USER | LOG_NOTICE;
	size_t off = 0;
	if (n > 2 && buf[0] == '<') {
		size_t i = 1;
		int v = 0;
		while (i < n && i < 5 && isdigit((unsigned char)buf[i]))
			v = v * 10 + (buf[i++] - '0');
		if (i > 1 && i < n && buf[i] == '>' && v < 192) {
			prio = v;
			off = i + 1;
		}
	}
	if (!(prio & LOG_FACMASK))
		prio |= LOG_USER;
	if (has_stamp(buf + off, n - off))
		off += 16;
	std::string msg;
	for (size_t i = off; i < n; i++) {
		unsigned char c = (unsigned char)buf[i];
		msg += (c < 0x20 && c != '\t') ? ' ' : (char)c;
	}
	followers_send(ring_add(prio, 0, msg));
}

void sock_cb(sloop_fd *u, unsigned int)
{
	char buf[8192];
	for (;;) {
		ssize_t n = recv(u->fd, buf, sizeof(buf), MSG_DONTWAIT);
		if (n < 0)
			return;
		handle(buf, (size_t)n);
	}
}

} // namespace

int syslog_sock_open(const char *path)
{
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return -1;
	sockaddr_un sa{};
	sa.sun_family = AF_UNIX;
	if (strlen(path) >= sizeof(sa.sun_path)) {
		close(fd);
		return -1;
	}
	strcpy(sa.sun_path, path);
	unlink(path);
	if (bind(fd, (sockaddr *)&sa, sizeof(sa)) < 0) {
		close(fd);
		return -1;
	}
	chmod(path, 0666);
	sock.fd = fd;
	sock.cb = sock_cb;
	sloop_fd_add(&sock, SLOOP_READ);
	return 0;
}
