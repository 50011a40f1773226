// Route replies: parsing, filtering, the dump and the single lookup.
#include "rtnl.hpp"

#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <cstring>

namespace ip
{
namespace
{

constexpr int route_attr_max = 30;

bool get_addr(const nlattr *a, int len, uint8_t *out)
{
	if (!a || nla_len(a) != len)
		return false;
	memcpy(out, nla_data(a), static_cast<size_t>(len));
	return true;
}

// A filter address against an entry address of the given prefix length.
bool addr_matches(const cidr &f, bool exact, bool present, uint8_t family, const uint8_t *addr,
                  int bits)
{
	if (!f.family)
		return true;
	if (!present || f.family != family || bits < f.bits || (exact && bits != f.bits))
		return false;
	return same_prefix(f.address, addr, f.bits);
}

} // namespace

bool parse_route(const nlmsghdr *cnh, route_entry &e)
{
	auto nh = const_cast<nlmsghdr *>(cnh);
	if (nh->nlmsg_type != RTM_NEWROUTE || !nlmsg_valid_hdr(nh, sizeof(rtmsg)))
		return false;
	auto r = static_cast<const rtmsg *>(nlmsg_data(nh));
	if (r->rtm_family != AF_INET && r->rtm_family != AF_INET6)
		return false;
	nlattr *tb[route_attr_max + 1];
	if (nlmsg_parse(nh, sizeof(rtmsg), tb, route_attr_max, nullptr) < 0)
		return false;
	int len = family_len(r->rtm_family);
	e = route_entry{};
	e.family = r->rtm_family;
	e.type = r->rtm_type;
	e.dst_len = r->rtm_dst_len;
	e.src_len = r->rtm_src_len;
	e.proto = r->rtm_protocol;
	e.scope = r->rtm_scope;
	e.table = r->rtm_table;
	rtnl_get_u32(tb[RTA_TABLE], e.table);
	e.has_dst = get_addr(tb[RTA_DST], len, e.dst);
	e.has_src = get_addr(tb[RTA_SRC], len, e.src);
	e.has_gw = get_addr(tb[RTA_GATEWAY], len, e.gw);
	e.has_prefsrc = get_addr(tb[RTA_PREFSRC], len, e.prefsrc);
	rtnl_get_u32(tb[RTA_IIF], e.iif);
	rtnl_get_u32(tb[RTA_OIF], e.oif);
	e.has_metric = rtnl_get_u32(tb[RTA_PRIORITY], e.metric);
	if (tb[RTA_CACHEINFO] && nla_len(tb[RTA_CACHEINFO]) >= int(sizeof(rta_cacheinfo))) {
		rta_cacheinfo ci;
		memcpy(&ci, nla_data(tb[RTA_CACHEINFO]), sizeof(ci));
		e.has_cache = true;
		e.expires = ci.rta_expires;
		e.error = ci.rta_error;
	}
	return true;
}

bool route_matches(const route_filter &f, const route_entry &e)
{
	if ((f.type && e.type != f.type) || (f.family && e.family != f.family) ||
	    (f.proto && e.proto != f.proto) || (f.scope && e.scope != f.scope) ||
	    (f.iif && e.iif != uint32_t(f.iif)) || (f.oif && e.oif != uint32_t(f.oif)) ||
	    (f.table && e.table != f.table))
		return false;
	// Destination and source prefixes exist on every route: a missing
	// attribute is the all-zero prefix of the header's length.
	static const uint8_t zero[16] = {};
	int max = family_max(e.family);
	return addr_matches(f.from, f.from_exact, true, e.family, e.has_src ? e.src : zero,
	                    e.src_len) &&
	       addr_matches(f.dest, f.dest_exact, true, e.family, e.has_dst ? e.dst : zero,
	                    e.dst_len) &&
	       addr_matches(f.gw, false, e.has_gw, e.family, e.gw, max) &&
	       addr_matches(f.src, false, e.has_prefsrc, e.family, e.prefsrc, max);
}

bool dump_routes(const route_filter &f, std::vector<route_entry> &out, query_error &err)
{
	nl_msg *msg = nlmsg_alloc_simple(RTM_GETROUTE, NLM_F_DUMP);
	rtmsg hdr{};
	hdr.rtm_family = static_cast<uint8_t>(f.family);
	hdr.rtm_dst_len = static_cast<uint8_t>(f.dest.family ? f.dest.bits : 0);
	hdr.rtm_src_len = static_cast<uint8_t>(f.from.family ? f.from.bits : 0);
	bool built = msg && nlmsg_append(msg, &hdr, sizeof(hdr), NLMSG_ALIGNTO) >= 0;
	filtered_dump<route_entry, parse_route, route_matches> d{&f, &out};
	return rtnl_run(msg, built, d.on_reply, &d, err);
}

bool get_route(const cidr &dest, const cidr *src, route_entry &out, bool &found, query_error &err)
{
	found = false;
	nl_msg *msg = nlmsg_alloc_simple(RTM_GETROUTE, 0);
	rtmsg hdr{};
	hdr.rtm_family = static_cast<uint8_t>(dest.family);
	hdr.rtm_dst_len = static_cast<uint8_t>(dest.bits);
	hdr.rtm_src_len = static_cast<uint8_t>(src ? src->bits : 0);
	int len = family_len(dest.family);
	bool built = msg && nlmsg_append(msg, &hdr, sizeof(hdr), NLMSG_ALIGNTO) >= 0 &&
	             nla_put(msg, RTA_DST, len, dest.address) >= 0 &&
	             (!src || nla_put(msg, RTA_SRC, len, src->address) >= 0);
	single_reply<route_entry, parse_route> q{&out, false};
	bool ok = rtnl_run(msg, built, q.on_reply, &q, err);
	found = q.found;
	return ok;
}

} // namespace ip
