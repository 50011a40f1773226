// The supplicant's control socket: a datagram socket bound to a name of
// this process, connected to the interface's control socket.
#include "wpa_ctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

struct ctrl {
	int fd = -1;
	char local[sizeof(sockaddr_un::sun_path)] = {};
};

bool set_path(sockaddr_un *a, const char *fmt, const char *ifname, long arg2, bool twice)
{
	memset(a, 0, sizeof(*a));
	a->sun_family = AF_UNIX;
	int n = twice ? snprintf(a->sun_path, sizeof(a->sun_path), fmt, ifname, ifname)
	              : snprintf(a->sun_path, sizeof(a->sun_path), fmt, ifname, arg2);
	return n > 0 && size_t(n) < sizeof(a->sun_path);
}

int ctrl_connect(const char *ifname, ctrl *c)
{
	if (!polvex_name_ok(ifname))
		return -1;
	c->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (c->fd < 0)
		return -1;
	sockaddr_un peer;
	bool ok = (set_path(&peer, "/var/run/wpa_supplicant-%s/%s", ifname, 0, true) &&
	           !connect(c->fd, reinterpret_cast<sockaddr *>(&peer), sizeof(peer))) ||
	          (set_path(&peer, "/var/run/wpa_supplicant/%s", ifname, 0, false) &&
	           !connect(c->fd, reinterpret_cast<sockaddr *>(&peer), sizeof(peer)));
	sockaddr_un local;
	if (ok && set_path(&local, "/var/run/polvex-%s-%ld", ifname, long(getpid()), false)) {
		unlink(local.sun_path);
		ok = !bind(c->fd, reinterpret_cast<sockaddr *>(&local), sizeof(local));
		if (ok)
			polvex_copy(c->local, sizeof(c->local), local.sun_path);
	} else {
		ok = false;
	}
	if (!ok) {
		close(c->fd);
		c->fd = -1;
		return -1;
	}
	return 0;
}

void ctrl_close(ctrl *c)
{
	if (c->fd >= 0)
		close(c->fd);
	if (c->local[0])
		unlink(c->local);
	c->fd = -1;
}

int ctrl_recv(ctrl *c, char *buf, size_t size)
{
	fd_set fds;
	FD_ZERO(&fds);
	FD_SET(c->fd, &fds);
	timeval tv = {0, 256000};
	if (select(c->fd + 1, &fds, nullptr, nullptr, &tv) <= 0)
		return -1;
	memset(buf, 0, size);
	ssize_t n = recv(c->fd, buf, size - 1, 0);
	return n < 0 ? -1 : int(n);
}

bool ctrl_send(ctrl *c, const char *s)
{
	size_t n = strlen(s);
	return send(c->fd, s, n, 0) == ssize_t(n);
}

} // namespace

int wpa_ctrl_status(const char *ifname, polvex_status_key *keys, int n)
{
	int mode = 0;
	if (nl80211_ops.mode(ifname, &mode) ||
	    (mode != POLVEX_OPMODE_ADHOC && mode != POLVEX_OPMODE_CLIENT &&
	     mode != POLVEX_OPMODE_MESHPOINT))
		return 0;
	ctrl c;
	if (ctrl_connect(ifname, &c))
		return 0;
	for (int k = 0; k < n; k++)
		memset(keys[k].buf, 0, keys[k].size);
	int hits = 0;
	char reply[512];
	if (ctrl_send(&c, "STATUS")) {
		int r;
		while ((r = ctrl_recv(&c, reply, sizeof(reply))) >= 0 && reply[0] == '<')
			;
		if (r >= 0)
			hits = polvex_parse_status(reply, keys, n);
	}
	ctrl_close(&c);
	return hits;
}

int wpa_ctrl_scan(const char *ifname, char *buf, int *len)
{
	*len = 0;
	ctrl c;
	if (ctrl_connect(ifname, &c))
		return -1;
	int result = -1;
	static char reply[4096];
	if (ctrl_send(&c, "ATTACH") && ctrl_send(&c, "SCAN")) {
		bool asked = false;
		for (int waits = 0; waits < 75;) {
			if (ctrl_recv(&c, reply, sizeof(reply)) < 0) {
				waits++;
				continue;
			}
			if (reply[0] == '<') {
				if (strstr(reply, "CTRL-EVENT-SCAN-RESULTS")) {
					asked = ctrl_send(&c, "SCAN_RESULTS");
					break;
				}
				continue;
			}
			if (!strcmp(reply, "FAIL-BUSY\n"))
				continue;
			if (!strncmp(reply, "FAIL-", 5))
				break;
			waits++;
		}
		int r = -1;
		while (asked && (r = ctrl_recv(&c, reply, sizeof(reply))) >= 0 && reply[0] == '<')
			;
		if (asked && r >= 0) {
			int max = POLVEX_BUFSIZE / int(sizeof(polvex_scanlist_entry));
			int count = polvex_parse_scan_results(
			        reply, reinterpret_cast<polvex_scanlist_entry *>(buf), max);
			*len = count * int(sizeof(polvex_scanlist_entry));
			result = 0;
		}
	}
	ctrl_close(&c);
	return result;
}
