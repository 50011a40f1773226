// The messages driver handlers send with network.wireless notify:
//   {"command": n, "device": radio, "interface" or "vlan": section, "data": {...}}
#pragma once

#include "varnid.h"

#include <csignal>
#include <sys/types.h>

enum wireless_notify_command {
	WIRELESS_NOTIFY_UP = 0,             // the radio is ready
	WIRELESS_NOTIFY_SET_DATA = 1,       // data of the radio, an interface or a vlan
	WIRELESS_NOTIFY_ADD_PROCESS = 2,    // {pid, exe, required, keep}
	WIRELESS_NOTIFY_KILL_PROCESSES = 3, // {signal}
	WIRELESS_NOTIFY_SET_RETRY = 4,      // {retry}
};

struct wireless_notify_msg {
	std::string device;
	int command = -1;
	std::string interface;
	std::string vlan;
	blob_attr *data = nullptr; // the message's data table, or nullptr
	// set data of an interface or vlan: its network device
	std::string ifname;
	// add process
	pid_t pid = 0;
	std::string exe;
	bool required = false;
	bool keep = false;
	// kill processes
	int signal = SIGTERM;
	// set retry
	int retry = 0;
};

// VESK_STATUS_OK, or VESK_STATUS_INVALID_ARGUMENT for a message that cannot
// be used. `device` is filled in either way.
int wireless_notify_parse(blob_attr *msg, wireless_notify_msg &out);
