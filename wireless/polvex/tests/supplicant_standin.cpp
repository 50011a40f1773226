// polvex-test-supplicant <ifname> <status file> <scan results file>: a
// control socket at /var/run/wpa_supplicant/<ifname> answering as the
// supplicant does, with the unsolicited event lines and the busy answer a
// client must get past. Ends after 60 s without requests.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static std::string slurp(const char *path)
{
	std::ifstream f(path);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

int main(int argc, char **argv)
{
	if (argc != 4)
		return 2;
	mkdir("/var/run/wpa_supplicant", 0755);
	sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof(a.sun_path), "/var/run/wpa_supplicant/%s", argv[1]);
	unlink(a.sun_path);
	int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)))
		return 1;
	printf("ready\n");
	fflush(stdout);
	bool busy_once = true;
	for (;;) {
		fd_set fds;
		FD_ZERO(&fds);
		FD_SET(fd, &fds);
		timeval tv = {60, 0};
		if (select(fd + 1, &fds, nullptr, nullptr, &tv) <= 0)
			break;
		char req[256];
		sockaddr_un from;
		socklen_t flen = sizeof(from);
		ssize_t n = recvfrom(fd, req, sizeof(req) - 1, 0,
		                     reinterpret_cast<sockaddr *>(&from), &flen);
		if (n < 0)
			break;
		req[n] = 0;
		auto say = [&](const std::string &s) {
			sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr *>(&from),
			       flen);
		};
		std::string r = req;
		if (r == "STATUS") {
			say("<3>CTRL-EVENT-BSS-ADDED 0 02:00:00:00:01:01");
			say(slurp(argv[2]));
		} else if (r == "ATTACH") {
			say("OK\n");
		} else if (r == "SCAN") {
			if (busy_once)
				say("FAIL-BUSY\n");
			busy_once = false;
			say("OK\n");
			say("<3>CTRL-EVENT-SCAN-STARTED ");
			say("<3>CTRL-EVENT-SCAN-RESULTS ");
		} else if (r == "SCAN_RESULTS") {
			say("<3>CTRL-EVENT-BSS-ADDED 1 02:00:00:00:01:02");
			say(slurp(argv[3]));
		} else {
			say("UNKNOWN COMMAND\n");
		}
	}
	unlink(a.sun_path);
	return 0;
}
