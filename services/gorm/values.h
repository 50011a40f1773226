// Parsers of the option value syntaxes. Each returns false for a text it
// refuses; list-producing parsers append to their vector.
#pragma once

#include "model.h"

// Index of the first keyword that starts with the whole text (any case), or -1.
int gorm_prefix_match(const char *text, const char *const *keywords, int n);

bool gorm_parse_bool(const char *s, bool &out);
bool gorm_parse_int(const char *s, int &out);
bool gorm_parse_string(const char *s, std::string &out);
bool gorm_parse_family(const char *s, int &out);
bool gorm_parse_device(const char *s, gorm_device &out);
bool gorm_parse_direction(const char *s, int &out);
bool gorm_parse_proto(const char *s, std::vector<gorm_proto> &out);
bool gorm_parse_address(const char *s, gorm_address &out);
// An address, or a network name replaced by that interface's addresses.
bool gorm_parse_network(const char *s, std::vector<gorm_address> &out, blob_attr *interfaces);
bool gorm_parse_mac(const char *s, gorm_mac &out);
bool gorm_parse_port(const char *s, gorm_port &out);
bool gorm_parse_icmp_type(const char *s, std::vector<gorm_icmp> &out);
bool gorm_parse_limit(const char *s, gorm_limit &out);
bool gorm_parse_date(const char *s, tm &out);
bool gorm_parse_time(const char *s, int &out);
bool gorm_parse_weekdays(const char *s, uint32_t &out);
bool gorm_parse_monthdays(const char *s, uint32_t &out);
bool gorm_parse_mark(const char *s, gorm_mark &out);
bool gorm_parse_dscp(const char *s, gorm_dscp &out);
bool gorm_parse_target(const char *s, int &out);
bool gorm_parse_reject_code(const char *s, int &out);
bool gorm_parse_reflection_source(const char *s, int &out);
bool gorm_parse_storage(const char *s, int &out);
bool gorm_parse_datatype(const char *s, gorm_ipset_type &out);
bool gorm_parse_setmatch(const char *s, gorm_setmatch &out);
bool gorm_parse_helpermatch(const char *s, gorm_helpermatch &out);
bool gorm_parse_include_type(const char *s, int &out);

const char *gorm_limit_unit_name(int unit);
const char *gorm_reject_code_name(int code, int family);
// Address text ("1.2.3.4", "2001:db8::1") of 16 bytes of the given family.
std::string gorm_address_text(int family, const uint8_t *a);
// The number of leading one bits of a mask, or -1 when it is not contiguous.
int gorm_mask_prefix(int family, const uint8_t *mask);
