// The records tremlic reads from the switch family's replies, and their
// parsers. Parsers take a whole reply message and never trust its contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct nlmsghdr;

struct switch_info {
	uint32_t id = 0;
	std::string dev_name;
	std::string driver;
	std::string title;
	uint32_t ports = 0;
	uint32_t cpu_port = 0;
	uint32_t vlans = 0;
};

struct switch_attr_desc {
	uint32_t id = 0;
	uint32_t type = 0;
	std::string name;
	std::string description;
};

struct port_member {
	uint32_t id = 0;
	bool tagged = false;
};

struct link_state {
	bool up = false;
	bool duplex = false;
	bool aneg = false;
	bool tx_flow = false;
	bool rx_flow = false;
	bool eee100 = false;
	bool eee1000 = false;
	uint32_t speed = 0;
};

struct switch_value {
	uint32_t type = 0;
	uint32_t i = 0;
	std::string s;
	std::vector<port_member> ports;
	link_state link;
};

// Each returns 0, or -EINVAL when the message is not a well-formed reply
// of its kind.
int parse_switch_info(const nlmsghdr *nlh, switch_info *out);
int parse_attr_desc(const nlmsghdr *nlh, switch_attr_desc *out);
int parse_value(const nlmsghdr *nlh, uint32_t type, switch_value *out);

// The type names of the help output.
const char *switch_type_name(uint32_t type);
