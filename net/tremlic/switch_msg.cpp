// Parsing of the switch family's replies into plain records.
#include "switch_msg.h"

#include "switch_genl.h"

#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <cerrno>
#include <cstring>

namespace
{

nla_policy switch_policy[SWITCH_ATTR_MAX + 1] = {};
nla_policy port_policy[SWITCH_PORT_MAX + 1] = {};
nla_policy link_policy[SWITCH_LINK_MAX + 1] = {};

// libnl's policies are plain arrays without designated initialisers in
// C++; filled once.
void init_policies()
{
	static bool done;
	if (done)
		return;
	done = true;
	for (int a : {SWITCH_ATTR_ID, SWITCH_ATTR_PORTS, SWITCH_ATTR_CPU_PORT, SWITCH_ATTR_VLANS,
	              SWITCH_ATTR_OP_ID, SWITCH_ATTR_OP_TYPE, SWITCH_ATTR_OP_PORT,
	              SWITCH_ATTR_OP_VLAN, SWITCH_ATTR_OP_VALUE_INT})
		switch_policy[a].type = NLA_U32;
	for (int a : {SWITCH_ATTR_DEV_NAME, SWITCH_ATTR_DRIVER, SWITCH_ATTR_TITLE,
	              SWITCH_ATTR_OP_NAME, SWITCH_ATTR_OP_DESCRIPTION, SWITCH_ATTR_OP_VALUE_STR})
		switch_policy[a].type = NLA_STRING;
	switch_policy[SWITCH_ATTR_OP_VALUE_PORTS].type = NLA_NESTED;
	switch_policy[SWITCH_ATTR_OP_VALUE_LINK].type = NLA_NESTED;
	port_policy[SWITCH_PORT_ENTRY].type = NLA_NESTED;
	port_policy[SWITCH_PORT_ID].type = NLA_U32;
	port_policy[SWITCH_PORT_TAGGED].type = NLA_FLAG;
	for (int a : {SWITCH_LINK_UP, SWITCH_LINK_DUPLEX, SWITCH_LINK_ANEG, SWITCH_LINK_TX_FLOW,
	              SWITCH_LINK_RX_FLOW, SWITCH_LINK_EEE100, SWITCH_LINK_EEE1000})
		link_policy[a].type = NLA_FLAG;
	link_policy[SWITCH_LINK_SPEED].type = NLA_U32;
}

int parse_top(const nlmsghdr *nlh, nlattr **tb)
{
	init_policies();
	if (!nlh || nlh->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN)
		return -EINVAL;
	if (genlmsg_parse(const_cast<nlmsghdr *>(nlh), 0, tb, SWITCH_ATTR_MAX, switch_policy) < 0)
		return -EINVAL;
	return 0;
}

// A string attribute up to its first NUL (or its end).
std::string text(const nlattr *a)
{
	const char *d = static_cast<const char *>(nla_data(a));
	return std::string(d, strnlen(d, nla_len(a)));
}

int parse_ports(nlattr *nest, std::vector<port_member> *out)
{
	nlattr *entry;
	int rem;
	nla_for_each_nested(entry, nest, rem)
	{
		if (nla_type(entry) != SWITCH_PORT_ENTRY)
			continue;
		nlattr *tb[SWITCH_PORT_MAX + 1];
		if (nla_parse_nested(tb, SWITCH_PORT_MAX, entry, port_policy) < 0 ||
		    !tb[SWITCH_PORT_ID])
			return -EINVAL;
		out->push_back(
		        {nla_get_u32(tb[SWITCH_PORT_ID]), tb[SWITCH_PORT_TAGGED] != nullptr});
	}
	return 0;
}

int parse_link(nlattr *nest, link_state *out)
{
	nlattr *tb[SWITCH_LINK_MAX + 1];
	if (nla_parse_nested(tb, SWITCH_LINK_MAX, nest, link_policy) < 0)
		return -EINVAL;
	out->up = tb[SWITCH_LINK_UP];
	out->duplex = tb[SWITCH_LINK_DUPLEX];
	out->aneg = tb[SWITCH_LINK_ANEG];
	out->tx_flow = tb[SWITCH_LINK_TX_FLOW];
	out->rx_flow = tb[SWITCH_LINK_RX_FLOW];
	out->eee100 = tb[SWITCH_LINK_EEE100];
	out->eee1000 = tb[SWITCH_LINK_EEE1000];
	out->speed = tb[SWITCH_LINK_SPEED] ? nla_get_u32(tb[SWITCH_LINK_SPEED]) : 0;
	return 0;
}

} // namespace

int parse_switch_info(const nlmsghdr *nlh, switch_info *out)
{
	nlattr *tb[SWITCH_ATTR_MAX + 1];
	if (parse_top(nlh, tb) < 0)
		return -EINVAL;
	for (int a : {SWITCH_ATTR_ID, SWITCH_ATTR_DEV_NAME, SWITCH_ATTR_PORTS, SWITCH_ATTR_VLANS})
		if (!tb[a])
			return -EINVAL;
	out->id = nla_get_u32(tb[SWITCH_ATTR_ID]);
	out->dev_name = text(tb[SWITCH_ATTR_DEV_NAME]);
	out->driver = tb[SWITCH_ATTR_DRIVER] ? text(tb[SWITCH_ATTR_DRIVER]) : "";
	out->title = tb[SWITCH_ATTR_TITLE] ? text(tb[SWITCH_ATTR_TITLE]) : "";
	out->ports = nla_get_u32(tb[SWITCH_ATTR_PORTS]);
	out->cpu_port = tb[SWITCH_ATTR_CPU_PORT] ? nla_get_u32(tb[SWITCH_ATTR_CPU_PORT]) : 0;
	out->vlans = nla_get_u32(tb[SWITCH_ATTR_VLANS]);
	return 0;
}

int parse_attr_desc(const nlmsghdr *nlh, switch_attr_desc *out)
{
	nlattr *tb[SWITCH_ATTR_MAX + 1];
	if (parse_top(nlh, tb) < 0)
		return -EINVAL;
	if (!tb[SWITCH_ATTR_OP_ID] || !tb[SWITCH_ATTR_OP_TYPE] || !tb[SWITCH_ATTR_OP_NAME])
		return -EINVAL;
	out->id = nla_get_u32(tb[SWITCH_ATTR_OP_ID]);
	out->type = nla_get_u32(tb[SWITCH_ATTR_OP_TYPE]);
	out->name = text(tb[SWITCH_ATTR_OP_NAME]);
	out->description =
	        tb[SWITCH_ATTR_OP_DESCRIPTION] ? text(tb[SWITCH_ATTR_OP_DESCRIPTION]) : "";
	return 0;
}

int parse_value(const nlmsghdr *nlh, uint32_t type, switch_value *out)
{
	nlattr *tb[SWITCH_ATTR_MAX + 1];
	if (parse_top(nlh, tb) < 0)
		return -EINVAL;
	out->type = type;
	switch (type) {
	case SWITCH_TYPE_INT:
		if (!tb[SWITCH_ATTR_OP_VALUE_INT])
			return -EINVAL;
		out->i = nla_get_u32(tb[SWITCH_ATTR_OP_VALUE_INT]);
		return 0;
	case SWITCH_TYPE_STRING:
		if (!tb[SWITCH_ATTR_OP_VALUE_STR])
			return -EINVAL;
		out->s = text(tb[SWITCH_ATTR_OP_VALUE_STR]);
		return 0;
	case SWITCH_TYPE_PORTS:
		// an empty member list may come without the attribute
		return tb[SWITCH_ATTR_OP_VALUE_PORTS]
		               ? parse_ports(tb[SWITCH_ATTR_OP_VALUE_PORTS], &out->ports)
		               : 0;
	case SWITCH_TYPE_LINK:
		if (!tb[SWITCH_ATTR_OP_VALUE_LINK])
			return -EINVAL;
		return parse_link(tb[SWITCH_ATTR_OP_VALUE_LINK], &out->link);
	default:
		return -EINVAL;
	}
}

const char *switch_type_name(uint32_t type)
{
	switch (type) {
	case SWITCH_TYPE_INT:
		return "int";
	case SWITCH_TYPE_STRING:
		return "string";
	case SWITCH_TYPE_PORTS:
		return "ports";
	case SWITCH_TYPE_LINK:
		return "link";
	case SWITCH_TYPE_NOVAL:
		return "none";
	default:
		return "unknown";
	}
}
