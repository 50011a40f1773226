// Processes a driver handler leaves running for a radio (hostapd's helpers,
// supplicants): checked every second by the program behind their pid, so
// that a required one that ended brings the radio down and up again.
#include "wireless_radio.h"

#include <libsarn/slog.h>

#include <csignal>
#include <unistd.h>

namespace
{

sloop_timeout proc_timer;

std::string resolve(const std::string &path)
{
	char buf[4096];
	if (!realpath(path.c_str(), buf))
		return path;
	return buf;
}

bool alive(const wl_process &p)
{
	char link[64], exe[4096];
	snprintf(link, sizeof(link), "/proc/%d/exe", (int)p.pid);
	ssize_t n = readlink(link, exe, sizeof(exe) - 1);
	return n > 0 && std::string(exe, size_t(n)) == p.exe;
}

void proc_check(sloop_timeout *t)
{
	bool any = false;
	for (auto &[name, r] : wl_radios) {
		bool required_died = false;
		for (size_t i = 0; i < r->procs.size();) {
			wl_process &p = r->procs[i];
			if (alive(p)) {
				i++;
				continue;
			}
			SLOG_NOTICE("Wireless device '%s': process %d (%s) ended", name.c_str(),
			            (int)p.pid, p.exe.c_str());
			required_died |= p.required;
			r->procs.erase(r->procs.begin() + long(i));
		}
		if (required_died && (r->state == WL_UP || r->state == WL_SETUP))
			wl_setup_failed(*r);
		any |= !r->procs.empty();
	}
	if (any)
		sloop_timeout_set(t, 1000);
}

} // namespace

void wl_add_process(wl_radio &r, pid_t pid, const std::string &exe, bool required, bool keep)
{
	r.procs.push_back({pid, resolve(exe), required, keep});
	proc_timer.cb = proc_check;
	if (sloop_timeout_remaining(&proc_timer) < 0)
		sloop_timeout_set(&proc_timer, 1000);
}

void wl_kill_processes(wl_radio &r, int sig, bool all)
{
	std::vector<wl_process> kept;
	for (auto &p : r.procs) {
		if (p.keep && !all) {
			kept.push_back(p);
			continue;
		}
		// The pid may belong to another program by now.
		if (alive(p))
			kill(p.pid, sig);
	}
	r.procs = kept;
}
