#include "wireless.h"
void wireless_init() {}
void wireless_reload(const std::string &) {}
int wireless_up(const char *) { return 0; }
int wireless_down(const char *) { return 0; }
int wireless_reconf(const char *) { return 0; }
int wireless_status(blob_buf *, const char *) { return 0; }
int wireless_notify(blob_attr *) { return 0; }
int wireless_get_validate(blob_buf *, const char *) { return 0; }
void wireless_network_changed(const std::string &) {}
