// The control socket of one supplicant interface: the requests a control
// client sends (PING, STATUS, ATTACH, DETACH, SCAN, SCAN_RESULTS) answered
// from the simulated radio, where no station ever finds a network.
#pragma once

#include <libsarn/sloop.h>

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace wpad
{

struct ctrl_socket;

// The loop's descriptor with its owner, for the callback.
struct ctrl_fd {
	sloop_fd fd;
	ctrl_socket *owner;
};

struct ctrl_socket {
	ctrl_fd fd{};
	std::string path;
	std::string ifname;
	std::vector<sockaddr_un> attached;
};

// Binds the socket at `dir`/`ifname` (a stale one is replaced) and serves
// it from the loop; false when it cannot.
bool ctrl_open(ctrl_socket *c, const std::string &dir, const std::string &ifname);
void ctrl_close(ctrl_socket *c);

// The answer to one request (without the attach bookkeeping).
std::string ctrl_answer(const ctrl_socket &c, const std::string &request);

} // namespace wpad
