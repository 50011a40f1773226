// ICMP and ICMPv6 type names.
#include "values.h"

#include <cstdio>
#include <cstring>

namespace
{

struct icmp_name {
	const char *name;
	uint8_t type, code_min, code_max;
};

const icmp_name icmp4[] = {
        {"any", 255, 0, 255},
        {"echo-reply", 0, 0, 255},
        {"pong", 0, 0, 255},
        {"destination-unreachable", 3, 0, 255},
        {"network-unreachable", 3, 0, 0},
        {"host-unreachable", 3, 1, 1},
        {"protocol-unreachable", 3, 2, 2},
        {"port-unreachable", 3, 3, 3},
        {"fragmentation-needed", 3, 4, 4},
        {"source-route-failed", 3, 5, 5},
        {"network-unknown", 3, 6, 6},
        {"host-unknown", 3, 7, 7},
        {"network-prohibited", 3, 9, 9},
        {"host-prohibited", 3, 10, 10},
        {"TOS-network-unreachable", 3, 11, 11},
        {"TOS-host-unreachable", 3, 12, 12},
        {"communication-prohibited", 3, 13, 13},
        {"host-precedence-violation", 3, 14, 14},
        {"precedence-cutoff", 3, 15, 15},
        {"source-quench", 4, 0, 255},
        {"redirect", 5, 0, 255},
        {"network-redirect", 5, 0, 0},
        {"host-redirect", 5, 1, 1},
        {"TOS-network-redirect", 5, 2, 2},
        {"TOS-host-redirect", 5, 3, 3},
        {"echo-request", 8, 0, 255},
        {"ping", 8, 0, 255},
        {"router-advertisement", 9, 0, 255},
        {"router-solicitation", 10, 0, 255},
        {"time-exceeded", 11, 0, 255},
        {"ttl-exceeded", 11, 0, 255},
        {"ttl-zero-during-transit", 11, 0, 0},
        {"ttl-zero-during-reassembly", 11, 1, 1},
        {"parameter-problem", 12, 0, 255},
        {"ip-header-bad", 12, 0, 0},
        {"required-option-missing", 12, 1, 1},
        {"timestamp-request", 13, 0, 255},
        {"timestamp-reply", 14, 0, 255},
        {"address-mask-request", 17, 0, 255},
        {"address-mask-reply", 18, 0, 255},
};

const icmp_name icmp6[] = {
        {"destination-unreachable", 1, 0, 255},
        {"no-route", 1, 0, 0},
        {"communication-prohibited", 1, 1, 1},
        {"address-unreachable", 1, 3, 3},
        {"port-unreachable", 1, 4, 4},
        {"packet-too-big", 2, 0, 255},
        {"time-exceeded", 3, 0, 255},
        {"ttl-exceeded", 3, 0, 255},
        {"ttl-zero-during-transit", 3, 0, 0},
        {"ttl-zero-during-reassembly", 3, 1, 1},
        {"parameter-problem", 4, 0, 255},
        {"bad-header", 4, 0, 0},
        {"unknown-header-type", 4, 1, 1},
        {"unknown-option", 4, 2, 2},
        {"echo-request", 128, 0, 255},
        {"ping", 128, 0, 255},
        {"echo-reply", 129, 0, 255},
        {"pong", 129, 0, 255},
        {"router-solicitation", 133, 0, 255},
        {"router-advertisement", 134, 0, 255},
        {"neighbour-solicitation", 135, 0, 255},
        {"neighbor-solicitation", 135, 0, 255},
        {"neighbour-advertisement", 136, 0, 255},
        {"neighbor-advertisement", 136, 0, 255},
        {"redirect", 137, 0, 255},
};

const icmp_name *find(const icmp_name *table, size_t n, const char *name)
{
	for (size_t i = 0; i < n; i++)
		if (!strcmp(table[i].name, name))
			return &table[i];
	return nullptr;
}

} // namespace

bool gorm_parse_icmp_type(const char *s, std::vector<gorm_icmp> &out)
{
	gorm_icmp t;
	unsigned int type, code;
	int n = 0;
	if (sscanf(s, "%u%n", &type, &n) == 1 && (!s[n] || s[n] == '/')) {
		if (type > 255)
			return false;
		t.code_min = 0;
		t.code_max = 255;
		if (s[n] == '/') {
			int n2 = 0;
			if (sscanf(s + n + 1, "%u%n", &code, &n2) != 1 || s[n + 1 + n2] ||
			    code > 255 || s[n + 1] == '-' || s[n + 1] == '+')
				return false;
			t.code_min = t.code_max = uint8_t(code);
		} else if (s[0] == '-' || s[0] == '+') {
			return false;
		}
		t.family = GORM_FAMILY_ANY;
		t.type = t.type6 = uint8_t(type);
		t.code6_min = t.code_min;
		t.code6_max = t.code_max;
		out.push_back(t);
		return true;
	}
	const icmp_name *a = find(icmp4, sizeof(icmp4) / sizeof(icmp4[0]), s);
	const icmp_name *b = find(icmp6, sizeof(icmp6) / sizeof(icmp6[0]), s);
	if (!a && !b)
		return false;
	t.family = a && b ? GORM_FAMILY_ANY : a ? GORM_FAMILY_V4 : GORM_FAMILY_V6;
	if (a) {
		t.type = a->type;
		t.code_min = a->code_min;
		t.code_max = a->code_max;
	}
	if (b) {
		t.type6 = b->type;
		t.code6_min = b->code_min;
		t.code6_max = b->code_max;
	}
	out.push_back(t);
	return true;
}
