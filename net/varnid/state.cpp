// What every part of the daemon shares: its paths and its bus connection.
#include "varnid.h"

varnid_paths paths;
vesk_context *vesk_ctx;
