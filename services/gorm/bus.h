// What gorm reads from the bus: the interface list and the service data,
// and the firewall entries both publish.
#pragma once

#include "options.h"

#include <vector>

struct gorm_bus_data {
	blob_attr *dump = nullptr;       // the whole dump reply
	blob_attr *interfaces = nullptr; // its "interface" array
	blob_attr *services = nullptr;   // the get_data reply
	~gorm_bus_data();
};

// Fetches both; false (after the warning) when the interface dump failed.
bool gorm_bus_fetch(gorm_bus_data &data);
// The entries of the interfaces' data and of the services, in that order.
std::vector<gorm_bus_entry> gorm_bus_entries(const gorm_bus_data &data);
