#include "client.h"

#include <syslog.h>

#include "dhcpv6.h"
#include "ra.h"
#include "script.h"
#include "state.h"
#include "wire.h"

volatile sig_atomic_t signal_usr1;
volatile sig_atomic_t signal_usr2;
volatile sig_atomic_t signal_term;
volatile sig_atomic_t signal_io;
volatile sig_atomic_t signal_alrm;

bool client_bound;
int client_allow_slaac_only;
int client_script_sync_delay = 10;
bool client_release = true;

int client_na_mode = 1; // try
int client_pd_mode = 0; // none

namespace
{

void on_signal(int sig)
{
	switch (sig) {
	case SIGIO:
		signal_io = 1;
		break;
	case SIGUSR1:
		signal_usr1 = 1;
		break;
	case SIGUSR2:
		signal_usr2 = 1;
		break;
	default:
		signal_term = 1;
		break;
	}
}

bool ia_empty()
{
	size_t na, pd;
	state_get(STATE_IA_NA, &na);
	state_get(STATE_IA_PD, &pd);
	return !na && !pd;
}

} // namespace

void client_install_signals()
{
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	for (int s : {SIGIO, SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
		sigaction(s, &sa, nullptr);
}

int client_run(const char *ifname)
{
	while (!signal_term) {
		for (int s :
		     {STATE_SERVER_ID, STATE_SERVER_ADDR, STATE_IA_NA, STATE_IA_PD, STATE_SNTP_IP,
		      STATE_NTP_IP, STATE_NTP_FQDN, STATE_SIP_IP, STATE_SIP_FQDN})
			state_clear(s);
		client_bound = false;
		syslog(LOG_NOTICE, "(re)starting transaction on %s", ifname);
		signal_usr1 = 0;
		signal_usr2 = 0;

		int mode = dhcpv6_set_ia_mode(client_na_mode, client_pd_mode);
		if (mode != DHCPV6_STATELESS)
			mode = dhcpv6_request(DHCPV6_MSG_SOLICIT);
		ra_handle_signals();
		if (mode < 0)
			continue;

		do {
			int res = dhcpv6_request(mode == DHCPV6_STATELESS ? DHCPV6_MSG_INFO_REQ
			                                                  : DHCPV6_MSG_REQUEST);
			bool pending = ra_handle_signals();
			if (res > 0)
				break;
			if (pending) {
				mode = -1;
				break;
			}
			mode = dhcpv6_promote_server_cand();
		} while (mode >= 0);
		if (mode < 0)
			continue;

		if (mode == DHCPV6_STATELESS) {
			client_bound = true;
			syslog(LOG_NOTICE, "entering stateless-mode on %s", ifname);
			while (!signal_usr2 && !signal_term) {
				signal_usr1 = 0;
				script_call("informed", client_script_sync_delay, true);
				int res = dhcpv6_poll_reconfigure();
				ra_handle_signals();
				if (res > 0)
					continue;
				if (signal_usr1) {
					signal_usr1 = 0;
					continue;
				}
				if (signal_usr2 || signal_term)
					break;
				res = dhcpv6_request(DHCPV6_MSG_INFO_REQ);
				ra_handle_signals();
				if (signal_usr1)
					continue;
				if (res < 0)
					break;
			}
		} else {
			client_bound = true;
			script_call("bound", client_script_sync_delay, true);
			syslog(LOG_NOTICE, "entering stateful-mode on %s", ifname);
			while (!signal_usr2 && !signal_term) {
				int res = dhcpv6_poll_reconfigure();
				ra_handle_signals();
				if (res > 0) {
					script_call("updated", 0, false);
					continue;
				}
				signal_usr1 = 0;
				if (signal_usr2 || signal_term)
					break;
				res = dhcpv6_request(DHCPV6_MSG_RENEW);
				ra_handle_signals();
				if (res > 0) {
					script_call("updated", 0, false);
					continue;
				}
				state_clear(STATE_SERVER_ID);
				state_clear(STATE_SERVER_ADDR);
				if (ia_empty())
					break;
				res = dhcpv6_request(DHCPV6_MSG_REBIND);
				ra_handle_signals();
				if (res > 0) {
					script_call("rebound", 0, true);
					continue;
				}
				break;
			}
		}

		state_age_all();
		client_bound = false;
		script_call("unbound", 0, true);
		size_t sid;
		state_get(STATE_SERVER_ID, &sid);
		if (sid && !ia_empty() && client_release)
			dhcpv6_request(DHCPV6_MSG_RELEASE);
		state_clear(STATE_IA_NA);
		state_clear(STATE_IA_PD);
	}
	script_call("stopped", 0, true);
	return 0;
}
