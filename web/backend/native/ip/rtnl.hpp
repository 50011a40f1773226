// Read-only rtnetlink queries of yuvo.ip: the module socket, the request
// and reply exchange, and the records replies are read into. Nothing here
// calls Lua, so the whole exchange completes (every reply of a dump read,
// request and handlers freed) before any Lua code sees a result.
#pragma once

#include "cidr.hpp"

#include <cstdint>
#include <new>
#include <vector>

struct nlattr;
struct nlmsghdr;
struct nl_msg;

namespace ip
{

// A query that could not run: -1 and "Out of memory", or errno and its text.
struct query_error {
	int code;
	const char *text;
};

// Filter of a route or neighbour dump; 0 and family 0 mean no filter.
struct route_filter {
	uint8_t get;
	int family;
	int iif;
	int oif;        // neighbours: the interface
	long long type; // neighbours: the state mask
	long long scope;
	long long proto;
	long long table;
	cidr gw;
	cidr from;
	cidr src;
	cidr dest;
	uint8_t mac[6];
	uint8_t from_exact;
	uint8_t dest_exact;
};

struct route_entry {
	uint8_t family;
	uint8_t type;
	uint8_t dst_len;
	uint8_t src_len;
	uint8_t proto;
	uint8_t scope;
	uint32_t table;
	bool has_dst, has_src, has_gw, has_prefsrc, has_metric, has_cache;
	uint8_t dst[16], src[16], gw[16], prefsrc[16];
	uint32_t iif, oif, metric;
	int32_t expires;
	uint32_t error;
};

struct neigh_entry {
	uint8_t family;
	uint8_t flags;
	uint16_t state;
	int ifindex;
	bool has_dst, has_lladdr;
	uint8_t dst[16];
	uint8_t lladdr[6];
};

struct link_entry {
	uint16_t type;
	int index;
	unsigned flags;
	bool has_mtu, has_qlen, has_master, has_mac;
	uint32_t mtu, qlen, master;
	uint8_t mac[6];
};

// Sends the request on the module socket and hands every reply that
// answers it to on_reply until the kernel is done. False with err set when
// the query could not run at all or memory ran out while collecting.
struct exchange {
	// Returns false when the reply could not be kept (out of memory).
	bool (*on_reply)(const nlmsghdr *nh, void *arg);
	void *arg;
	uint32_t seq;
	bool pending;
	bool no_memory;
};
bool rtnl_request(nl_msg *msg, exchange &x, query_error &err);

// Runs a request and frees it; a request that could not be built (msg
// null or built false) is out of memory.
bool rtnl_run(nl_msg *msg, bool built, bool (*on_reply)(const nlmsghdr *nh, void *arg), void *arg,
              query_error &err);

// A dump's replies: the entries the filter matches are kept.
template <class Entry, bool (*parse)(const nlmsghdr *, Entry &),
          bool (*matches)(const route_filter &, const Entry &)>
struct filtered_dump {
	const route_filter *filter;
	std::vector<Entry> *out;

	static bool on_reply(const nlmsghdr *nh, void *arg)
	{
		auto &d = *static_cast<filtered_dump *>(arg);
		Entry e;
		if (!parse(nh, e) || !matches(*d.filter, e))
			return true;
		try {
			d.out->push_back(e);
		} catch (const std::bad_alloc &) {
			return false;
		}
		return true;
	}
};

// A single query's reply: the entry it answers with, if any.
template <class Entry, bool (*parse)(const nlmsghdr *, Entry &)> struct single_reply {
	Entry *out;
	bool found;

	static bool on_reply(const nlmsghdr *nh, void *arg)
	{
		auto &q = *static_cast<single_reply *>(arg);
		if (parse(nh, *q.out))
			q.found = true;
		return true;
	}
};

// A u32 attribute into v; false, v untouched, when absent or short.
bool rtnl_get_u32(const nlattr *a, uint32_t &v);

bool parse_route(const nlmsghdr *nh, route_entry &e);
bool route_matches(const route_filter &f, const route_entry &e);
bool parse_neigh(const nlmsghdr *nh, neigh_entry &e);
bool neigh_matches(const route_filter &f, const neigh_entry &e);
bool parse_link(const nlmsghdr *nh, link_entry &e);

bool dump_routes(const route_filter &f, std::vector<route_entry> &out, query_error &err);
bool get_route(const cidr &dest, const cidr *src, route_entry &out, bool &found, query_error &err);
bool dump_neighbors(const route_filter &f, std::vector<neigh_entry> &out, query_error &err);
bool get_link(int index, link_entry &out, bool &found, query_error &err);

} // namespace ip
