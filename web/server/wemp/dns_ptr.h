// Reverse (PTR) lookups on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "192.0.2.1" -> "1.2.0.192.in-addr.arpa" (and the nibble form of IPv6).
bool dns_ptr_name(const std::string &addr, std::string &name);
std::vector<uint8_t> dns_ptr_query(uint16_t id, const std::string &name);

struct dns_ptr_reply {
	uint16_t id = 0;
	std::string question;
	std::string host;
};

// A successful answer with a PTR record for its question.
bool dns_ptr_parse(const uint8_t *msg, size_t len, dns_ptr_reply &r);
