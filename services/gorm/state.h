// Building the configuration model and the run model.
#pragma once

#include "bus.h"
#include "model.h"

#include <string>

#define GORM_STATE_FILE "/var/run/gorm.state"
#define GORM_HELPERS_FILE "/usr/share/gorm/helpers.conf"

// The configuration model from /etc/config/firewall and the bus; exits
// with the error when the package cannot be loaded.
gorm_state *gorm_load_config(const gorm_bus_data &bus, bool disable_ipsets);
// The run model from the state file, or null when there is none.
gorm_state *gorm_load_run_model(const gorm_bus_data &bus, bool disable_ipsets);
// Whether the ipset tool can be found (the name, else along PATH).
bool gorm_find_ipset_tool();
// A command as the ipset tool is found: the name itself when it is a
// regular file, else along PATH.
bool gorm_find_tool(const char *name, std::string &path);
