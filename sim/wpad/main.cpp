// The wpad daemons inside a device: /usr/sbin/hostapd and
// /usr/sbin/wpa_supplicant link here. Started as the service starts them
// (with -g), the program serves the bus objects; any other command line is
// Debian's daemon's, run as it is.
#include "standin.h"

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

sloop_signal sig_term{};
sloop_signal sig_int{};

void on_signal(sloop_signal *)
{
	sloop_end();
}

} // namespace

int main(int argc, char **argv)
{
	std::string name = argv[0];
	name = name.substr(name.rfind('/') + 1);
	wpad::standin_options o;
	o.kind = name == "wpa_supplicant" ? wpad::daemon_kind::supplicant
	                                  : wpad::daemon_kind::hostapd;
	o.real = std::string("/usr/libexec/sim/") +
	         (o.kind == wpad::daemon_kind::hostapd ? "hostapd" : "wpa_supplicant") + ".real";

	bool service = false;
	for (int i = 1; i < argc; i++)
		service = service || strcmp(argv[i], "-g") == 0;
	if (!service) {
		argv[0] = const_cast<char *>(o.real.c_str());
		execv(o.real.c_str(), argv);
		return 127;
	}

	sloop_init();
	// a disposition inherited as ignored would swallow the stop request
	signal(SIGTERM, SIG_DFL);
	signal(SIGINT, SIG_DFL);
	sig_term.signo = SIGTERM;
	sig_term.cb = on_signal;
	sig_int.signo = SIGINT;
	sig_int.cb = on_signal;
	sloop_signal_add(&sig_term);
	sloop_signal_add(&sig_int);
	wpad::standin_start(o);
	sloop_run();
	wpad::standin_stop();
	sloop_done();
	return 0;
}
