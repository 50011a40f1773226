// What a start, stop or reload does beside the tables: IP sets, includes,
// the conntrack flush, the kernel's TCP settings and hotplug events.
#pragma once

#include "model.h"

// Where the conntrack flush writes; tests point GORM_CONNTRACK_FILE elsewhere.
const char *gorm_conntrack_file();

void gorm_create_ipsets(gorm_state *cfg, int family, bool reload);
void gorm_destroy_ipsets(gorm_state *run, int family, bool reload);
void gorm_run_script(const gorm_include &inc);
// Every script include (reload: only those with `reload` on).
void gorm_run_scripts(gorm_state *cfg, bool reload);
void gorm_feed_restores(gorm_state *cfg, int family, bool reload);
// Null: the whole table; otherwise the entries of vanished zone addresses.
void gorm_flush_conntrack(gorm_state *run);
void gorm_tcp_settings(const gorm_defaults &d);
// add: the zones of the model; remove: those with flag 23.
void gorm_send_events(gorm_state *m, bool add);
