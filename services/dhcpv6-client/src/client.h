// Program-wide values shared by the parts of the client: the signal flags
// (set only by the signal handler), the binding flag and the reporting
// settings of the command line.
#pragma once
#include <signal.h>

extern volatile sig_atomic_t signal_usr1;
extern volatile sig_atomic_t signal_usr2;
extern volatile sig_atomic_t signal_term;
extern volatile sig_atomic_t signal_io;
extern volatile sig_atomic_t signal_alrm;

extern bool client_bound;
extern int client_allow_slaac_only;
extern int client_script_sync_delay;
extern bool client_release;
// IA_NA and IA_PD modes of the command line (0 none, 1 try, 2 force)
extern int client_na_mode;
extern int client_pd_mode;

// Installs the one handler that only sets the flags.
void client_install_signals();

// The main loop; returns the exit status.
int client_run(const char *ifname);
