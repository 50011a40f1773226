// Addresses, routes, DNS settings and prefixes of an interface.
#pragma once

#include "varnid.h"

#include <sys/socket.h>

struct ip_addr {
	int family = 0; // AF_INET or AF_INET6
	std::string address;
	int mask = 0;
	std::string broadcast;
	std::string peer;
	uint32_t preferred = 0xffffffff; // lifetimes in seconds (IPv6), all ones: forever
	uint32_t valid = 0xffffffff;
	bool offlink = false;
	std::string key() const;
};

struct ip_route {
	int family = 0;
	std::string target; // network address
	int mask = 0;
	std::string gateway;
	int metric = -1; // -1: the interface's metric
	int mtu = 0;
	uint32_t table = 0;
	std::string source;
	uint32_t valid = 0xffffffff;
	std::string key() const;
};

struct ip_prefix {
	std::string address;
	int mask = 0;
	uint32_t preferred = 0xffffffff;
	uint32_t valid = 0xffffffff;
	std::string cls;
	std::string excluded;
	std::string key() const;
};

struct ip_settings {
	std::vector<ip_addr> addrs;
	std::vector<ip_route> routes;
	std::vector<std::string> dns;
	std::vector<std::string> search;
	std::vector<ip_prefix> prefixes;
	void clear()
	{
		*this = ip_settings();
	}
};

// Text forms: the address in canonical form, or empty when invalid.
std::string ip_canonical(int family, const std::string &text);
int ip_family(const std::string &text);
// Network part of address/mask in canonical form.
std::string ip_network(int family, const std::string &addr, int mask);
int ip_parse_mask(int family, const std::string &text); // prefix length or netmask text; -1 invalid
bool dns_search_valid(const std::string &name);

// Parsers of the members of a protocol update (and of the static handler's
// output, which is built the same way). Bad entries are skipped with a
// warning, never applied.
void ip_parse_addresses(blob_attr *list, int family, std::vector<ip_addr> &out);
void ip_parse_routes(blob_attr *list, int family, std::vector<ip_route> &out);
void ip_parse_prefixes(blob_attr *list, std::vector<ip_prefix> &out);
void ip_parse_dns(blob_attr *list, std::vector<std::string> &out);
void ip_parse_search(blob_attr *list, std::vector<std::string> &out);

void ip_dump_addresses(blob_buf *b, const char *name, const std::vector<ip_addr> &v, int family);
void ip_dump_routes(blob_buf *b, const char *name, const std::vector<ip_route> &v, int metric);
