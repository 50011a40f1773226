// Link replies: parsing and the single-interface query.
#include "rtnl.hpp"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <netlink/attr.h>
#include <netlink/msg.h>

#include <cstring>

namespace ip
{
namespace
{

constexpr int link_attr_max = 51;

} // namespace

bool parse_link(const nlmsghdr *cnh, link_entry &e)
{
	auto nh = const_cast<nlmsghdr *>(cnh);
	if (nh->nlmsg_type != RTM_NEWLINK || !nlmsg_valid_hdr(nh, sizeof(ifinfomsg)))
		return false;
	auto i = static_cast<const ifinfomsg *>(nlmsg_data(nh));
	nlattr *tb[link_attr_max + 1];
	if (nlmsg_parse(nh, sizeof(ifinfomsg), tb, link_attr_max, nullptr) < 0)
		return false;
	e = link_entry{};
	e.type = i->ifi_type;
	e.index = i->ifi_index;
	e.flags = i->ifi_flags;
	e.has_mtu = rtnl_get_u32(tb[IFLA_MTU], e.mtu);
	e.has_qlen = rtnl_get_u32(tb[IFLA_TXQLEN], e.qlen);
	e.has_master = rtnl_get_u32(tb[IFLA_MASTER], e.master);
	if (tb[IFLA_ADDRESS] && nla_len(tb[IFLA_ADDRESS]) == 6) {
		memcpy(e.mac, nla_data(tb[IFLA_ADDRESS]), 6);
		e.has_mac = true;
	}
	return true;
}

bool get_link(int index, link_entry &out, bool &found, query_error &err)
{
	found = false;
	nl_msg *msg = nlmsg_alloc_simple(RTM_GETLINK, 0);
	ifinfomsg hdr{};
	hdr.ifi_index = index;
	bool built = msg && nlmsg_append(msg, &hdr, sizeof(hdr), NLMSG_ALIGNTO) >= 0;
	single_reply<link_entry, parse_link> q{&out, false};
	bool ok = rtnl_run(msg, built, q.on_reply, &q, err);
	found = q.found;
	return ok;
}

} // namespace ip
