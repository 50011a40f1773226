// veskd: the message bus daemon.
#include "acl.h"
#include "bus.h"

#include <libsarn/ssock.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

sloop_fd listen_rec;

void listen_cb(sloop_fd *u, unsigned int)
{
	client_accept(u->fd);
}

void usage(const char *prog)
{
	fprintf(stderr,
	        "Usage: %s [<options>]\n"
	        "Options:\n"
	        "  -s <socket>:\t\tSet the socket path (default: " VESK_DEFAULT_SOCKET ")\n"
	        "  -A <dir>:\t\tSet the ACL file directory (default: /usr/share/acl.d)\n"
	        "\n",
	        prog);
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

int main(int argc, char **argv)
{
	const char *sock_path = VESK_DEFAULT_SOCKET;
	const char *acl_dir = "/usr/share/acl.d";
	int ch;
	while ((ch = getopt(argc, argv, "s:A:")) != -1) {
		switch (ch) {
		case 's':
			sock_path = optarg;
			break;
		case 'A':
			acl_dir = optarg;
			break;
		default:
			usage(argv[0]);
			return 1;
		}
	}
	if (optind < argc) {
		usage(argv[0]);
		return 1;
	}
	openlog("veskd", LOG_PID, LOG_DAEMON);
	signal(SIGPIPE, SIG_IGN);
	acl_load(acl_dir);

	make_parent(sock_path);
	unlink(sock_path);
	mode_t old = umask(0111);
	int fd = ssock(SSOCK_UNIX | SSOCK_SERVER | SSOCK_NONBLOCK, sock_path, nullptr);
	umask(old);
	if (fd < 0) {
		fprintf(stderr, "Failed to bind to socket %s: %s\n", sock_path, strerror(-fd));
		return 1;
	}
	if (sloop_init() < 0)
		return 1;
	listen_rec.fd = fd;
	listen_rec.cb = listen_cb;
	sloop_fd_add(&listen_rec, SLOOP_READ);
	sloop_run();
	// Release every client, so that nothing is held at exit.
	while (!the_bus.clients.empty())
		client_drop(the_bus.clients.begin()->second);
	bus_reap();
	sloop_fd_delete(&listen_rec);
	close(fd);
	unlink(sock_path);
	sloop_done();
	return 0;
}
