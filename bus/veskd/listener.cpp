// The listening socket. While accept cannot succeed (descriptors ran out)
// the socket stays readable, so it is not polled until a client goes away
// or a short while has passed.
#include "bus.h"

#include <libsarn/ssock.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

constexpr int retry_ms = 250;

sloop_fd listen_rec = {nullptr, -1, false, false, false, 0};
sloop_timeout retry;
bool paused;
time_t warned_at;

void listen_cb(sloop_fd *u, unsigned int)
{
	client_accept(u->fd);
}

void retry_cb(sloop_timeout *)
{
	listener_resume();
}

// The socket's directory, created when missing (it lives under /var/run).
void make_parent(const std::string &path)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos || slash == 0)
		return;
	std::string dir = path.substr(0, slash);
	if (mkdir(dir.c_str(), 0755) < 0 && errno == ENOENT) {
		make_parent(dir);
		mkdir(dir.c_str(), 0755);
	}
}

} // namespace

int listener_open(const char *path)
{
	make_parent(path);
	unlink(path);
	mode_t old = umask(0111);
	int fd = ssock(SSOCK_UNIX | SSOCK_SERVER | SSOCK_NONBLOCK, path, nullptr);
	umask(old);
	if (fd < 0)
		return fd;
	listen_rec.fd = fd;
	listen_rec.cb = listen_cb;
	retry.cb = retry_cb;
	paused = false;
	sloop_fd_add(&listen_rec, SLOOP_READ);
	return 0;
}

void listener_close(const char *path)
{
	if (listen_rec.fd < 0)
		return;
	sloop_timeout_cancel(&retry);
	sloop_fd_delete(&listen_rec);
	close(listen_rec.fd);
	listen_rec.fd = -1;
	unlink(path);
}

void listener_pause()
{
	if (paused || listen_rec.fd < 0)
		return;
	// Said once a minute at most: the pause repeats while the shortage lasts.
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	if (!warned_at || now.tv_sec - warned_at >= 60) {
		syslog(LOG_WARNING, "Not accepting connections for now: %m");
		warned_at = now.tv_sec;
	}
	paused = true;
	sloop_fd_delete(&listen_rec);
	sloop_timeout_set(&retry, retry_ms);
}

void listener_resume()
{
	if (!paused)
		return;
	paused = false;
	sloop_timeout_cancel(&retry);
	sloop_fd_add(&listen_rec, SLOOP_READ);
}
