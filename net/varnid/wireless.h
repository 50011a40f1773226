// Radios and their interfaces, run by the wireless driver handlers.
#pragma once

#include "varnid.h"

void wireless_init();
// Reads the `wireless` package and follows changes.
void wireless_reload(const std::string &config_dir);
// Bus methods; `device` nullptr means every radio. Return a bus status.
int wireless_up(const char *device);
int wireless_down(const char *device);
int wireless_reconf(const char *device);
int wireless_status(blob_buf *b, const char *device);
int wireless_notify(blob_attr *msg);
int wireless_get_validate(blob_buf *b, const char *device);
// Drops the handler runs not done yet (the daemon stops).
void wireless_jobs_drop();
