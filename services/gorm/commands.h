// The commands of gorm.
#pragma once

#include "bus.h"
#include "model.h"

struct gorm_run {
	gorm_bus_data bus;
	gorm_state *config = nullptr;
	gorm_state *run = nullptr; // from the state file, or null
	int print_family = 0;      // 0 when not printing
	~gorm_run();
};

void gorm_usage();
// Each returns the exit status.
int gorm_cmd_start(gorm_run &r);
int gorm_cmd_print(gorm_run &r, int family);
int gorm_cmd_stop(gorm_run &r);
int gorm_cmd_flush(gorm_run &r);
int gorm_cmd_restart(gorm_run &r);
int gorm_cmd_reload(gorm_run &r);
int gorm_cmd_gc(gorm_run &r);
// The queries print a zone or device names; 0 found, 1 not.
int gorm_cmd_network(gorm_run &r, const char *net);
int gorm_cmd_device(gorm_run &r, const char *dev);
int gorm_cmd_zone(gorm_run &r, const char *zone, const char *dev);
