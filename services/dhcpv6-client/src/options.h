// The option table: value types and flags of every known DHCPv6 option.
// It decides what goes into the Option Request option, what -x may set and
// what is copied to PASSTHRU.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
	OPT_HEX = 0,
	OPT_IP6 = 1,
	OPT_STR = 2,
	OPT_DNS_STR = 3,
	OPT_USER_CLASS = 4,
	OPT_MASK_SIZE = 0x0f,
	OPT_ARRAY = 0x10,
	OPT_INTERNAL = 0x20,
	OPT_NO_PASSTHRU = 0x40,
	OPT_ORO = 0x80,
	OPT_ORO_STATEFUL = 0x100,
	OPT_ORO_STATELESS = 0x200,
	OPT_ORO_SOLICIT = 0x400,
};

struct option_row {
	uint16_t code;
	uint16_t flags;
	const char *name;
};

// NULL when the code is not in the table.
const option_row *option_by_code(uint16_t code);
const option_row *option_by_name(const char *name);

// Parses the value of an option of the given flags into `out`; returns the
// length, or -1 when it is invalid.
int option_parse_value(uint16_t flags, const char *value, uint8_t *out, size_t size);
// Hexadecimal text to bytes (pairs of digits, other characters between pairs
// skipped); -1 for an invalid character inside a pair or no room.
int hex_decode(const char *text, uint8_t *out, size_t size);

// Parses a -x argument "opt:value" into the option code and its payload;
// returns the payload length, or -1 when it is to be refused.
int option_parse_x(const char *arg, uint16_t *code, uint8_t *out, size_t size);
