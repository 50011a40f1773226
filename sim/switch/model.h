// The simulated AR8229: its state, kept in a text file under the device's
// /tmp, and the attribute tables the kernel driver would register.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SIM_PORTS = 7;
constexpr uint32_t SIM_CPU_PORT = 0;
constexpr uint32_t SIM_VLANS = 16;

struct sim_link {
	bool up = false;
	bool duplex = false;
	bool aneg = false;
	bool tx_flow = false;
	bool rx_flow = false;
	bool eee100 = false;
	bool eee1000 = false;
	uint32_t speed = 0;
};

struct sim_port {
	uint32_t pvid = 0;
	sim_link link;
};

struct sim_vlan {
	uint32_t vid = 0;
	uint32_t members = 0; // bit per port
	uint32_t tagged = 0;
};

struct sim_switch {
	uint32_t enable_vlan = 0;
	sim_port port[SIM_PORTS];
	sim_vlan vlan[SIM_VLANS];
};

struct sim_member {
	uint32_t id;
	bool tagged;
};

struct sim_value {
	uint32_t type = 0;
	uint32_t i = 0;
	std::string s;
	std::vector<sim_member> ports;
	sim_link link;
};

// One attribute: get and set return 0 or a negative errno.
struct sim_attr {
	const char *name;
	uint32_t type;
	const char *description;
	int (*get)(const sim_switch *sw, uint32_t index, sim_value *v);
	int (*set)(sim_switch *sw, uint32_t index, const sim_value &v);
};

struct sim_attr_table {
	const sim_attr *attrs;
	uint32_t count;
	uint32_t limit; // number of indexes: 1, the ports or the VLANs
};

// By enum switch_command's scope: 0 global, 1 port, 2 VLAN.
extern const sim_attr_table sim_tables[3];

// The switch after a reset; links as wired on the board.
void sim_reset(sim_switch *sw);
void sim_hardware_links(sim_switch *sw);
// Reads the file over the defaults; a missing file is the defaults.
void sim_load(sim_switch *sw, const std::string &path);
int sim_save(const sim_switch &sw, const std::string &path);
