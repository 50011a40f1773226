// The switch family as the kernel's driver would answer it.
#include "responder.h"

#include "model.h"
#include "switch_genl.h"

#include <linux/genetlink.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char *default_state = "/tmp/sim-switch/switch0";

std::string state_path()
{
	const char *p = getenv("SIM_SWITCH_STATE");
	return p && *p ? p : default_state;
}

// The whole exchange on the state runs under a lock on the file beside it,
// so that processes in the device see one switch.
struct state_lock {
	int fd = -1;
	explicit state_lock(const std::string &path)
	{
		std::string dir = path.substr(0, path.rfind('/'));
		if (!dir.empty())
			mkdir(dir.c_str(), 0755);
		fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
		if (fd >= 0)
			flock(fd, LOCK_EX);
	}
	~state_lock()
	{
		if (fd >= 0)
			close(fd);
	}
};

void push(nl_msg *m, std::vector<sim_datagram> *out)
{
	nlmsghdr *h = nlmsg_hdr(m);
	const uint8_t *b = reinterpret_cast<const uint8_t *>(h);
	out->emplace_back(b, b + h->nlmsg_len);
	nlmsg_free(m);
}

void push_error(const nlmsghdr *req, uint32_t portid, int error, std::vector<sim_datagram> *out)
{
	nl_msg *m = nlmsg_alloc_simple(NLMSG_ERROR, 0);
	if (!m)
		return;
	nlmsgerr e{};
	e.error = error;
	e.msg = *req;
	nlmsg_hdr(m)->nlmsg_seq = req->nlmsg_seq;
	nlmsg_hdr(m)->nlmsg_pid = portid;
	nlmsg_append(m, &e, sizeof(e), NLMSG_ALIGNTO);
	push(m, out);
}

void push_done(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	nl_msg *m = nlmsg_alloc_simple(NLMSG_DONE, NLM_F_MULTI);
	if (!m)
		return;
	int zero = 0;
	nlmsg_hdr(m)->nlmsg_seq = req->nlmsg_seq;
	nlmsg_hdr(m)->nlmsg_pid = portid;
	nlmsg_append(m, &zero, sizeof(zero), NLMSG_ALIGNTO);
	push(m, out);
}

nl_msg *reply(const nlmsghdr *req, uint32_t portid, int family, int flags, uint8_t cmd,
              uint8_t version)
{
	nl_msg *m = nlmsg_alloc();
	if (m && !genlmsg_put(m, portid, req->nlmsg_seq, family, 0, flags, cmd, version)) {
		nlmsg_free(m);
		return nullptr;
	}
	return m;
}

const char *attr_name(const nlmsghdr *nlh, int type)
{
	nlattr *a = nlmsg_find_attr(const_cast<nlmsghdr *>(nlh), GENL_HDRLEN, type);
	if (!a || nla_len(a) < 1)
		return nullptr;
	const char *d = static_cast<const char *>(nla_data(a));
	return memchr(d, 0, nla_len(a)) ? d : nullptr;
}

void answer_family(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	nl_msg *m = reply(req, portid, GENL_ID_CTRL, 0, CTRL_CMD_NEWFAMILY, 2);
	if (!m)
		return;
	nla_put_u16(m, CTRL_ATTR_FAMILY_ID, SIM_SWITCH_FAMILY);
	nla_put_string(m, CTRL_ATTR_FAMILY_NAME, SWITCH_GENL_NAME);
	nla_put_u32(m, CTRL_ATTR_VERSION, SWITCH_GENL_VERSION);
	nla_put_u32(m, CTRL_ATTR_HDRSIZE, 0);
	nla_put_u32(m, CTRL_ATTR_MAXATTR, SWITCH_ATTR_MAX);
	push(m, out);
	if (req->nlmsg_flags & NLM_F_ACK)
		push_error(req, portid, 0, out);
}

bool get_u32(nlattr **tb, int type, uint32_t *v)
{
	if (!tb[type] || nla_len(tb[type]) < 4)
		return false;
	*v = nla_get_u32(tb[type]);
	return true;
}

int put_value(nl_msg *m, const sim_value &v)
{
	switch (v.type) {
	case SWITCH_TYPE_INT:
		return nla_put_u32(m, SWITCH_ATTR_OP_VALUE_INT, v.i);
	case SWITCH_TYPE_STRING:
		return nla_put_string(m, SWITCH_ATTR_OP_VALUE_STR, v.s.c_str());
	case SWITCH_TYPE_PORTS: {
		nlattr *n = nla_nest_start(m, SWITCH_ATTR_OP_VALUE_PORTS);
		for (const sim_member &p : v.ports) {
			nlattr *e = nla_nest_start(m, SWITCH_PORT_ENTRY);
			nla_put_u32(m, SWITCH_PORT_ID, p.id);
			if (p.tagged)
				nla_put_flag(m, SWITCH_PORT_TAGGED);
			nla_nest_end(m, e);
		}
		return nla_nest_end(m, n);
	}
	case SWITCH_TYPE_LINK: {
		const sim_link &l = v.link;
		nlattr *n = nla_nest_start(m, SWITCH_ATTR_OP_VALUE_LINK);
		const struct {
			bool on;
			int type;
		} flags[] = {{l.up, SWITCH_LINK_UP},           {l.duplex, SWITCH_LINK_DUPLEX},
		             {l.aneg, SWITCH_LINK_ANEG},       {l.tx_flow, SWITCH_LINK_TX_FLOW},
		             {l.rx_flow, SWITCH_LINK_RX_FLOW}, {l.eee100, SWITCH_LINK_EEE100},
		             {l.eee1000, SWITCH_LINK_EEE1000}};
		for (const auto &f : flags)
			if (f.on)
				nla_put_flag(m, f.type);
		nla_put_u32(m, SWITCH_LINK_SPEED, l.speed);
		return nla_nest_end(m, n);
	}
	default:
		return -1;
	}
}

// A value of a set request, checked against the attribute's type.
int take_value(nlattr **tb, uint32_t type, sim_value *v)
{
	v->type = type;
	switch (type) {
	case SWITCH_TYPE_INT:
		return get_u32(tb, SWITCH_ATTR_OP_VALUE_INT, &v->i) ? 0 : -EINVAL;
	case SWITCH_TYPE_NOVAL:
		return 0;
	case SWITCH_TYPE_PORTS: {
		if (!tb[SWITCH_ATTR_OP_VALUE_PORTS])
			return 0;
		nlattr *e;
		int rem;
		nla_for_each_nested(e, tb[SWITCH_ATTR_OP_VALUE_PORTS], rem)
		{
			nlattr *pt[SWITCH_PORT_MAX + 1];
			if (nla_type(e) != SWITCH_PORT_ENTRY ||
			    nla_parse_nested(pt, SWITCH_PORT_MAX, e, nullptr) < 0 ||
			    !pt[SWITCH_PORT_ID] || nla_len(pt[SWITCH_PORT_ID]) < 4)
				return -EINVAL;
			v->ports.push_back({nla_get_u32(pt[SWITCH_PORT_ID]),
			                    pt[SWITCH_PORT_TAGGED] != nullptr});
		}
		return 0;
	}
	default:
		return -EINVAL;
	}
}

void answer_switch(const nlmsghdr *req, uint32_t portid, std::vector<sim_datagram> *out)
{
	const genlmsghdr *g = static_cast<const genlmsghdr *>(nlmsg_data(req));
	nlattr *tb[SWITCH_ATTR_MAX + 1];
	if (genlmsg_parse(const_cast<nlmsghdr *>(req), 0, tb, SWITCH_ATTR_MAX, nullptr) < 0) {
		push_error(req, portid, -EINVAL, out);
		return;
	}
	uint8_t cmd = g->cmd;
	if (cmd == SWITCH_CMD_GET_SWITCH) {
		nl_msg *m = reply(req, portid, SIM_SWITCH_FAMILY, NLM_F_MULTI,
		                  SWITCH_CMD_NEW_SWITCH, SWITCH_GENL_VERSION);
		if (m) {
			nla_put_u32(m, SWITCH_ATTR_ID, 0);
			nla_put_string(m, SWITCH_ATTR_DEV_NAME, "switch0");
			nla_put_string(m, SWITCH_ATTR_DRIVER, "ar8xxx");
			nla_put_string(m, SWITCH_ATTR_TITLE, "Atheros AR8229");
			nla_put_u32(m, SWITCH_ATTR_PORTS, SIM_PORTS);
			nla_put_u32(m, SWITCH_ATTR_CPU_PORT, SIM_CPU_PORT);
			nla_put_u32(m, SWITCH_ATTR_VLANS, SIM_VLANS);
			push(m, out);
		}
		push_done(req, portid, out);
		return;
	}
	uint32_t id;
	if (!get_u32(tb, SWITCH_ATTR_ID, &id) || id != 0) {
		push_error(req, portid, -ENODEV, out);
		return;
	}
	int scope = -1;
	bool set = false;
	switch (cmd) {
	case SWITCH_CMD_LIST_GLOBAL:
	case SWITCH_CMD_LIST_PORT:
	case SWITCH_CMD_LIST_VLAN: {
		const sim_attr_table &t = sim_tables[cmd - SWITCH_CMD_LIST_GLOBAL];
		for (uint32_t i = 0; i < t.count; i++) {
			nl_msg *m = reply(req, portid, SIM_SWITCH_FAMILY, NLM_F_MULTI,
			                  SWITCH_CMD_NEW_ATTR, SWITCH_GENL_VERSION);
			if (!m)
				break;
			nla_put_u32(m, SWITCH_ATTR_OP_ID, i);
			nla_put_u32(m, SWITCH_ATTR_OP_TYPE, t.attrs[i].type);
			nla_put_string(m, SWITCH_ATTR_OP_NAME, t.attrs[i].name);
			nla_put_string(m, SWITCH_ATTR_OP_DESCRIPTION, t.attrs[i].description);
			push(m, out);
		}
		push_done(req, portid, out);
		return;
	}
	case SWITCH_CMD_GET_GLOBAL:
	case SWITCH_CMD_GET_PORT:
	case SWITCH_CMD_GET_VLAN:
		scope = cmd - SWITCH_CMD_GET_GLOBAL;
		break;
	case SWITCH_CMD_SET_GLOBAL:
	case SWITCH_CMD_SET_PORT:
	case SWITCH_CMD_SET_VLAN:
		scope = cmd - SWITCH_CMD_SET_GLOBAL;
		set = true;
		break;
	default:
		push_error(req, portid, -EOPNOTSUPP, out);
		return;
	}
	const sim_attr_table &t = sim_tables[scope];
	uint32_t op, index = 0;
	int index_attr = scope == 1 ? SWITCH_ATTR_OP_PORT : SWITCH_ATTR_OP_VLAN;
	if (!get_u32(tb, SWITCH_ATTR_OP_ID, &op) || op >= t.count ||
	    (scope != 0 && (!get_u32(tb, index_attr, &index) || index >= t.limit))) {
		push_error(req, portid, -EINVAL, out);
		return;
	}
	const sim_attr &a = t.attrs[op];
	std::string path = state_path();
	state_lock lock(path);
	sim_switch sw;
	sim_load(&sw, path);
	if (set) {
		sim_value v;
		int r = a.set ? take_value(tb, a.type, &v) : -EOPNOTSUPP;
		if (r == 0)
			r = a.set(&sw, index, v);
		if (r == 0)
			r = sim_save(sw, path);
		if (r < 0 || (req->nlmsg_flags & NLM_F_ACK))
			push_error(req, portid, r, out);
		return;
	}
	sim_value v;
	v.type = a.type;
	int r = a.get ? a.get(&sw, index, &v) : -EOPNOTSUPP;
	if (r < 0) {
		push_error(req, portid, r, out);
		return;
	}
	nl_msg *m = reply(req, portid, SIM_SWITCH_FAMILY, 0, SWITCH_CMD_VALUE, SWITCH_GENL_VERSION);
	if (!m || put_value(m, v) < 0) {
		nlmsg_free(m);
		push_error(req, portid, -ENOMEM, out);
		return;
	}
	push(m, out);
	if (req->nlmsg_flags & NLM_F_ACK)
		push_error(req, portid, 0, out);
}

} // namespace

bool sim_wants(const nlmsghdr *nlh, size_t len)
{
	if (len < NLMSG_HDRLEN + GENL_HDRLEN || nlh->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN ||
	    nlh->nlmsg_len > len)
		return false;
	if (nlh->nlmsg_type == SIM_SWITCH_FAMILY)
		return true;
	if (nlh->nlmsg_type != GENL_ID_CTRL)
		return false;
	const genlmsghdr *g = static_cast<const genlmsghdr *>(nlmsg_data(nlh));
	if (g->cmd != CTRL_CMD_GETFAMILY)
		return false;
	const char *name = attr_name(nlh, CTRL_ATTR_FAMILY_NAME);
	return name && !strcmp(name, SWITCH_GENL_NAME);
}

void sim_answer(const nlmsghdr *nlh, uint32_t portid, std::vector<sim_datagram> *out)
{
	if (nlh->nlmsg_type == GENL_ID_CTRL)
		answer_family(nlh, portid, out);
	else
		answer_switch(nlh, portid, out);
}

int sim_group_bit(uint32_t)
{
	return -1;
}

std::vector<sim_event> sim_take_events()
{
	return {};
}
