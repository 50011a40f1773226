// Neighbour replies: parsing, filtering and the dump.
#include "rtnl.hpp"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <cstring>

namespace ip
{
namespace
{

constexpr int neigh_attr_max = 12;

} // namespace

bool parse_neigh(const nlmsghdr *cnh, neigh_entry &e)
{
	auto nh = const_cast<nlmsghdr *>(cnh);
	if (nh->nlmsg_type != RTM_NEWNEIGH || !nlmsg_valid_hdr(nh, sizeof(ndmsg)))
		return false;
	auto n = static_cast<const ndmsg *>(nlmsg_data(nh));
	if (n->ndm_family != AF_INET && n->ndm_family != AF_INET6)
		return false;
	nlattr *tb[neigh_attr_max + 1];
	if (nlmsg_parse(nh, sizeof(ndmsg), tb, neigh_attr_max, nullptr) < 0)
		return false;
	e = neigh_entry{};
	e.family = n->ndm_family;
	e.flags = n->ndm_flags;
	e.state = n->ndm_state;
	e.ifindex = n->ndm_ifindex;
	int len = family_len(e.family);
	if (tb[NDA_DST] && nla_len(tb[NDA_DST]) == len) {
		memcpy(e.dst, nla_data(tb[NDA_DST]), static_cast<size_t>(len));
		e.has_dst = true;
	}
	if (tb[NDA_LLADDR] && nla_len(tb[NDA_LLADDR]) == 6) {
		memcpy(e.lladdr, nla_data(tb[NDA_LLADDR]), 6);
		e.has_lladdr = true;
	}
	return true;
}

bool neigh_matches(const route_filter &f, const neigh_entry &e)
{
	static const uint8_t no_mac[6] = {};
	if ((f.family && e.family != f.family) || (f.oif && e.ifindex != f.oif) ||
	    !(e.state & f.type))
		return false;
	if (f.dest.family &&
	    (!e.has_dst || f.dest.family != e.family || family_max(e.family) < f.dest.bits ||
	     !same_prefix(f.dest.address, e.dst, f.dest.bits)))
		return false;
	if (memcmp(f.mac, no_mac, 6) != 0 && (!e.has_lladdr || memcmp(f.mac, e.lladdr, 6) != 0))
		return false;
	return true;
}

bool dump_neighbors(const route_filter &f, std::vector<neigh_entry> &out, query_error &err)
{
	nl_msg *msg = nlmsg_alloc_simple(RTM_GETNEIGH, NLM_F_DUMP);
	ndmsg hdr{};
	hdr.ndm_family = static_cast<uint8_t>(f.family);
	bool built = msg && nlmsg_append(msg, &hdr, sizeof(hdr), NLMSG_ALIGNTO) >= 0;
	filtered_dump<neigh_entry, parse_neigh, neigh_matches> d{&f, &out};
	return rtnl_run(msg, built, d.on_reply, &d, err);
}

} // namespace ip
