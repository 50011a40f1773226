// SIGHUP: reload the configuration, from the loop (never from the signal
// handler, which may interrupt the loop in the middle of its timer list).
#include "hup.h"

#include <libsarn/sloop.h>

#include <csignal>

namespace
{

void (*hup_action)();
sloop_signal hup;

void on_hup(sloop_signal *)
{
	hup_action();
}

} // namespace

int reload_on_hup(void (*action)())
{
	hup_action = action;
	if (hup.pending)
		return 0;
	hup.signo = SIGHUP;
	hup.cb = on_hup;
	return sloop_signal_add(&hup);
}
