#include "ctrl_socket.h"

#include "run.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace wpad
{

namespace
{

std::string link_address(const std::string &ifname)
{
	std::string a;
	if (!read_file("/sys/class/net/" + ifname + "/address", &a))
		return "";
	while (!a.empty() && (a.back() == '\n' || a.back() == ' '))
		a.pop_back();
	return a;
}

void send_to(int fd, const sockaddr_un &to, socklen_t len, const std::string &text)
{
	sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
	       len);
}

void events(ctrl_socket *c, const char *text)
{
	for (const sockaddr_un &a : c->attached)
		send_to(c->fd.fd.fd, a, sizeof(a), text);
}

void on_request(sloop_fd *u, unsigned int)
{
	ctrl_socket *c = reinterpret_cast<ctrl_fd *>(u)->owner;
	for (;;) {
		char buf[4096];
		sockaddr_un from{};
		socklen_t flen = sizeof(from);
		ssize_t n = recvfrom(u->fd, buf, sizeof(buf) - 1, MSG_DONTWAIT,
		                     reinterpret_cast<sockaddr *>(&from), &flen);
		if (n < 0)
			return;
		std::string req(buf, size_t(n));
		while (!req.empty() && (req.back() == '\n' || req.back() == 0))
			req.pop_back();
		if (flen <= sizeof(sa_family_t))
			continue; // an unnamed sender cannot be answered
		if (req == "ATTACH") {
			if (c->attached.size() < 16)
				c->attached.push_back(from);
			send_to(u->fd, from, flen, "OK\n");
		} else if (req == "DETACH") {
			for (size_t i = 0; i < c->attached.size(); i++)
				if (memcmp(&c->attached[i], &from, sizeof(from)) == 0) {
					c->attached.erase(c->attached.begin() + long(i));
					break;
				}
			send_to(u->fd, from, flen, "OK\n");
		} else {
			send_to(u->fd, from, flen, ctrl_answer(*c, req));
			if (req == "SCAN") {
				events(c, "<3>CTRL-EVENT-SCAN-STARTED ");
				events(c, "<3>CTRL-EVENT-SCAN-RESULTS ");
			}
		}
	}
}

} // namespace

std::string ctrl_answer(const ctrl_socket &c, const std::string &request)
{
	if (request == "PING")
		return "PONG\n";
	if (request == "STATUS")
		return "wpa_state=SCANNING\naddress=" + link_address(c.ifname) + "\n";
	if (request == "SCAN")
		return "OK\n";
	if (request == "SCAN_RESULTS")
		return "bssid / frequency / signal level / flags / ssid\n";
	return "UNKNOWN COMMAND\n";
}

bool ctrl_open(ctrl_socket *c, const std::string &dir, const std::string &ifname)
{
	c->ifname = ifname;
	c->path = dir + "/" + ifname;
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	if (c->path.size() >= sizeof(a.sun_path))
		return false;
	memcpy(a.sun_path, c->path.c_str(), c->path.size());
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return false;
	unlink(c->path.c_str());
	if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0) {
		close(fd);
		return false;
	}
	chmod(c->path.c_str(), 0770);
	c->fd.owner = c;
	c->fd.fd.fd = fd;
	c->fd.fd.cb = on_request;
	sloop_fd_add(&c->fd.fd, SLOOP_READ);
	return true;
}

void ctrl_close(ctrl_socket *c)
{
	if (c->fd.fd.fd > 0) {
		sloop_fd_delete(&c->fd.fd);
		close(c->fd.fd.fd);
		c->fd.fd.fd = -1;
		unlink(c->path.c_str());
	}
	c->attached.clear();
}

} // namespace wpad
