// The wpad daemons' bus side inside a device: the objects hostapd and
// hostapd.<ifname>, or wpa_supplicant and wpa_supplicant.<ifname>. Each
// file handed over is first read by Debian's real daemon (kept aside under
// /usr/libexec/sim); what it refuses, the call refuses.
#pragma once

#include <libvesk.h>

#include <string>

namespace wpad
{

enum class daemon_kind { hostapd, supplicant };

struct standin_options {
	daemon_kind kind = daemon_kind::hostapd;
	std::string real; // the real daemon's program
	std::string iw = "/usr/sbin/iw";
};

// Adds the daemon's objects once the bus is there; runs in the loop.
void standin_start(const standin_options &o);
// Ends the background daemons and removes the control sockets.
void standin_stop();

// The copy of a file that the stock build reads: the lines it does not
// know commented out, keeping line numbers.
std::string stock_copy(daemon_kind kind, const std::string &text);

// The "Line N: ..." complaints (and the summary) in the real daemon's output.
std::string refused_lines(const std::string &output);

} // namespace wpad
