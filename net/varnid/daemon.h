// The daemon as a whole: what main starts before the loop and stops after.
#pragma once

// Connects to the bus (and stays connected), opens the kernel sockets,
// publishes the bus objects, loads the handlers and the configuration.
// 0, or -1 when the daemon cannot run (logged).
int varnid_start();
// Takes the interfaces and radios down, letting their handlers end.
void varnid_stop();
