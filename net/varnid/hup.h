// SIGHUP: the daemon reloads its configuration.
#pragma once

// From now on SIGHUP runs `action` from the loop. 0 or -errno.
int reload_on_hup(void (*action)());
