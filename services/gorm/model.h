// The firewall model: what gorm knows of the configuration (or of the last
// run, read back from the state file) before any rule is generated.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct blob_attr;
struct dalk_context;
struct dalk_package;

// One numbering for tables, families, targets and chain conditions; the
// numbers are stored in the state file's flag words.
enum gorm_flag {
	GORM_FILTER = 0,
	GORM_NAT = 1,
	GORM_MANGLE = 2,
	GORM_RAW = 3,
	GORM_IPV4 = 4,
	GORM_IPV6 = 5,
	GORM_ACCEPT = 6,
	GORM_REJECT = 7,
	GORM_DROP = 8,
	GORM_NOTRACK = 9,
	GORM_HELPER = 10,
	GORM_MARK = 11,
	GORM_DSCP = 12,
	GORM_DNAT = 13,
	GORM_SNAT = 14,
	GORM_MASQUERADE = 15,
	GORM_SRC_ACCEPT = 16,
	GORM_SRC_REJECT = 17,
	GORM_SRC_DROP = 18,
	GORM_CUSTOM_CHAINS = 19,
	GORM_SYN_FLOOD = 20,
	GORM_ADD_EVENTS = 23,
};

// Family values: 0 any, 4 IPv4, 5 IPv6 (flag word index family - 4).
enum gorm_family { GORM_FAMILY_ANY = 0, GORM_FAMILY_V4 = 4, GORM_FAMILY_V6 = 5 };

const char *gorm_flag_name(int flag); // "filter", "IPv4", "ACCEPT", ... or ""
inline uint32_t gorm_bit(int flag)
{
	return 1u << flag;
}
inline int gorm_word(int family)
{
	return family == GORM_FAMILY_V6 ? 1 : 0;
}

struct gorm_address {
	bool set = false, range = false, invert = false, resolved = false;
	int family = 0;
	uint8_t addr[16] = {};
	uint8_t mask[16] = {}; // or the end of a range
};

struct gorm_device {
	bool set = false, any = false, invert = false;
	std::string name;    // up to 31 characters
	std::string network; // after "@", or the network it was found through
};

struct gorm_port {
	bool set = false, invert = false;
	uint16_t min = 0, max = 0;
};

struct gorm_mac {
	bool set = false, invert = false;
	uint8_t mac[6] = {};
};

struct gorm_proto {
	bool any = false, invert = false;
	uint32_t number = 0;
};

struct gorm_icmp {
	int family = 0;
	uint8_t type = 0, code_min = 0, code_max = 0;
	uint8_t type6 = 0, code6_min = 0, code6_max = 0;
};

enum gorm_limit_unit { GORM_LIMIT_SECOND, GORM_LIMIT_MINUTE, GORM_LIMIT_HOUR, GORM_LIMIT_DAY };

struct gorm_limit {
	bool invert = false;
	int rate = 0, burst = 0;
	int unit = GORM_LIMIT_SECOND;
};

struct gorm_mark {
	bool set = false, invert = false;
	uint32_t mark = 0, mask = 0;
};

struct gorm_dscp {
	bool set = false, invert = false;
	uint32_t dscp = 0;
};

struct gorm_helper;
struct gorm_ipset;

struct gorm_setmatch {
	bool set = false, invert = false;
	std::string name;
	int dir[3] = {}; // 0 none, 1 src, 2 dst
	gorm_ipset *ptr = nullptr;
};

struct gorm_helpermatch {
	bool set = false, invert = false;
	std::string name;
	gorm_helper *ptr = nullptr;
};

struct gorm_time {
	tm datestart{}, datestop{};
	bool has_datestart = false, has_datestop = false;
	int timestart = 0, timestop = 0;      // seconds since midnight
	uint32_t monthdays = 0, weekdays = 0; // bit d for day d, bit 0 invert
	bool utc = false;
};

enum gorm_reject_code {
	GORM_REJECT_TCP_RESET,
	GORM_REJECT_PORT_UNREACH,
	GORM_REJECT_ADM_PROHIBITED
};

// A policy or target: 0 not given, else a flag 6..15.
struct gorm_defaults {
	int policy_input = 0, policy_output = 0, policy_forward = 0;
	bool drop_invalid = false;
	int tcp_reject_code = GORM_REJECT_TCP_RESET;
	int any_reject_code = GORM_REJECT_PORT_UNREACH;
	bool syn_flood = false;
	gorm_limit syn_flood_rate;
	bool tcp_syncookies = true;
	int tcp_ecn = 0;
	bool tcp_window_scaling = true;
	bool accept_redirects = false, accept_source_route = false;
	bool auto_helper = true, custom_chains = true;
	bool disable_ipv6 = false;
	bool flow_offloading = false, flow_offloading_hw = false;
	uint32_t flags[2] = {};
};

struct gorm_zone {
	bool enabled = true;
	std::string name;
	int family = 0;
	std::vector<gorm_device> networks, devices;
	std::vector<gorm_address> subnets;
	int policy_input = 0, policy_output = 0, policy_forward = 0;
	bool masq = false, masq_allow_invalid = false;
	std::vector<gorm_address> masq_src, masq_dest;
	std::string extra_src, extra_dest;
	bool has_extra_dest = false;
	bool mtu_fix = false, custom_chains = true;
	int log = 0;
	gorm_limit log_limit;
	bool auto_helper = true;
	std::vector<gorm_helpermatch> helpers;
	uint32_t flags[2] = {};
	std::vector<gorm_address> addrs; // state file only
};

struct gorm_forwarding {
	bool enabled = true;
	std::string name;
	int family = 0;
	gorm_device src, dest;
	gorm_zone *src_zone = nullptr, *dest_zone = nullptr;
};

// The fields rules, redirects and NAT rules share.
struct gorm_match_common {
	bool enabled = true;
	std::string name;
	int family = 0;
	gorm_device src, dest;
	gorm_zone *src_zone = nullptr, *dest_zone = nullptr;
	gorm_setmatch ipset;
	gorm_helpermatch helper;
	std::vector<gorm_proto> proto;
	std::vector<gorm_mac> src_mac;
	std::string extra;
	gorm_limit limit;
	gorm_time time;
	gorm_mark mark;
	int target = 0;
};

struct gorm_rule : gorm_match_common {
	std::string device;
	int direction = 0; // 0 in, 1 out
	gorm_helpermatch set_helper;
	std::vector<gorm_address> src_ip, dest_ip;
	std::vector<gorm_port> src_port, dest_port;
	std::vector<gorm_icmp> icmp_type;
	gorm_mark set_mark, set_xmark;
	gorm_dscp dscp, set_dscp;
};

struct gorm_redirect : gorm_match_common {
	gorm_address ip_src, ip_dest, ip_redir;    // src_ip, src_dip, dest_ip
	gorm_port port_src, port_dest, port_redir; // src_port, src_dport, dest_port
	bool reflection = true;
	int reflection_src = 0;
	std::vector<gorm_device> reflection_zone;
	bool local = false;
	bool helper_auto = false; // the helper was chosen by protocol and port
};

struct gorm_nat : gorm_match_common {
	std::string device;
	gorm_address ip_src, ip_dest, ip_snat;
	gorm_port port_src, port_dest, port_snat;
	bool connlimit_ports = false;
};

struct gorm_ipset_type {
	int type = 0; // 1 ip, 2 port, 3 mac, 4 net, 5 set
	int dir = 1;  // 1 src, 2 dst
};

struct gorm_ipset {
	bool enabled = true, reload_set = false, counters = false, comment = false;
	std::string name, external;
	int family = GORM_FAMILY_V4;
	int method = 0; // 1 bitmap, 2 hash, 3 list
	std::vector<gorm_ipset_type> match;
	gorm_address iprange;
	gorm_port portrange;
	int netmask = 0, maxelem = 0, hashsize = 0, timeout = 0;
	std::vector<std::string> entries;
	std::string loadfile;
};

struct gorm_include {
	bool enabled = true;
	std::string name, path;
	int type = 0; // 0 script, 1 restore
	int family = 0;
	bool reload = false;
	bool from_bus = false;
};

struct gorm_helper {
	bool enabled = true;
	std::string name, module, description;
	int family = 0;
	std::vector<gorm_proto> proto;
	gorm_port port;
};

struct gorm_state {
	dalk_context *ctx = nullptr;
	dalk_package *package = nullptr;
	gorm_defaults defaults;
	// Lists of pointers, so that references between records stay valid.
	std::vector<gorm_zone *> zones;
	std::vector<gorm_rule *> rules;
	std::vector<gorm_redirect *> redirects;
	std::vector<gorm_nat *> nats;
	std::vector<gorm_forwarding *> forwardings;
	std::vector<gorm_ipset *> ipsets;
	std::vector<gorm_include *> includes;
	std::vector<gorm_helper *> helpers;
	bool disable_ipsets = false;
	bool statefile = false;
	// Bus data of the run (borrowed from the process-wide copy).
	blob_attr *interfaces = nullptr; // the dump's "interface" array, or null
	blob_attr *services = nullptr;   // get_data reply, or null

	~gorm_state();
};

gorm_zone *gorm_lookup_zone(gorm_state *s, const std::string &name);
// Whether interface `ifname` is one of the zone's (not wildcard) devices.
bool gorm_zone_has_device(const gorm_zone *z, const char *ifname);
gorm_helper *gorm_lookup_helper(gorm_state *s, const std::string &name);
gorm_ipset *gorm_lookup_ipset(gorm_state *s, const std::string &name);
