// Feeds arbitrary bytes to the daemon as one client's stream: framing,
// descriptors, attribute checks and every message handler.
#include "acl.h"
#include "bus.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

bool setup()
{
	signal(SIGPIPE, SIG_IGN);
	sloop_init();
	acl_load("/nonexistent");
	return true;
}

void drain(int fd)
{
	char buf[65536];
	while (read(fd, buf, sizeof(buf)) > 0) {
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = setup();
	(void)ready;
	if (size < 1 || size > 100000)
		return 0;
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) < 0)
		return 0;
	// The first byte picks root or an unprivileged user.
	client *c = client_new(sv[0], (data[0] & 1) ? 0 : 65534, 0, 0);
	uint32_t id = c->id;
	size_t off = 1;
	while (off < size) {
		ssize_t n = write(sv[1], data + off, size - off);
		if (n <= 0)
			break;
		off += size_t(n);
		sloop_run_timeout(1);
		drain(sv[1]);
	}
	shutdown(sv[1], SHUT_WR);
	for (int i = 0; i < 100 && bus_client(id); i++) {
		sloop_run_timeout(1);
		drain(sv[1]);
	}
	if (client *left = bus_client(id))
		client_drop(left);
	bus_reap();
	close(sv[1]);
	return 0;
}
