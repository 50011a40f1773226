// The switch family's requests: dumps of switches and attribute lists,
// single gets and acknowledged sets.
#include "switch_client.h"

#include "switch_genl.h"

#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>

#include <cerrno>
#include <functional>

namespace
{

using reply_fn = std::function<int(const nlmsghdr *)>;

struct exchange {
	reply_fn on_reply;
	int err = 0;
	bool done = false;
};

int on_valid(nl_msg *msg, void *arg)
{
	auto *x = static_cast<exchange *>(arg);
	if (x->on_reply && !x->err) {
		int r = x->on_reply(nlmsg_hdr(msg));
		if (r < 0)
			x->err = r;
	}
	return NL_OK;
}

int on_finish(nl_msg *, void *arg)
{
	static_cast<exchange *>(arg)->done = true;
	return NL_STOP;
}

int on_error(sockaddr_nl *, nlmsgerr *e, void *arg)
{
	auto *x = static_cast<exchange *>(arg);
	x->err = e->error < 0 ? e->error : -EIO;
	x->done = true;
	return NL_STOP;
}

// Sends the request and reads until the dump ends, the acknowledgement
// arrives or the kernel reports an error.
int transact(switch_conn *c, nl_msg *msg, reply_fn on_reply)
{
	exchange x;
	x.on_reply = std::move(on_reply);
	nl_cb *cb = nl_cb_alloc(NL_CB_DEFAULT);
	if (!cb) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, on_valid, &x);
	nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &x);
	nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, on_finish, &x);
	nl_cb_err(cb, NL_CB_CUSTOM, on_error, &x);
	int r = nl_send_auto(c->sock, msg);
	nlmsg_free(msg);
	while (r >= 0 && !x.done) {
		r = nl_recvmsgs(c->sock, cb);
		if (r < 0 && x.done)
			r = 0; // the error reply itself; x.err holds it
	}
	nl_cb_put(cb);
	if (r < 0)
		return -EIO;
	return x.err;
}

nl_msg *request(switch_conn *c, uint8_t cmd, int flags, uint32_t sw)
{
	nl_msg *msg = nlmsg_alloc();
	if (!msg)
		return nullptr;
	if (!genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, c->family, 0, flags, cmd,
	                 SWITCH_GENL_VERSION) ||
	    (cmd != SWITCH_CMD_GET_SWITCH && nla_put_u32(msg, SWITCH_ATTR_ID, sw) < 0)) {
		nlmsg_free(msg);
		return nullptr;
	}
	return msg;
}

uint8_t scope_cmd(switch_scope scope, uint8_t global, uint8_t vlan, uint8_t port)
{
	return scope == SCOPE_GLOBAL ? global : scope == SCOPE_VLAN ? vlan : port;
}

// The attribute and index of a get or set.
bool put_target(nl_msg *msg, switch_scope scope, uint32_t index, const switch_attr_desc &attr)
{
	if (nla_put_u32(msg, SWITCH_ATTR_OP_ID, attr.id) < 0)
		return false;
	if (scope == SCOPE_PORT)
		return nla_put_u32(msg, SWITCH_ATTR_OP_PORT, index) >= 0;
	if (scope == SCOPE_VLAN)
		return nla_put_u32(msg, SWITCH_ATTR_OP_VLAN, index) >= 0;
	return true;
}

bool put_value(nl_msg *msg, const switch_value &v)
{
	switch (v.type) {
	case SWITCH_TYPE_INT:
		return nla_put_u32(msg, SWITCH_ATTR_OP_VALUE_INT, v.i) >= 0;
	case SWITCH_TYPE_STRING:
		return nla_put_string(msg, SWITCH_ATTR_OP_VALUE_STR, v.s.c_str()) >= 0;
	case SWITCH_TYPE_PORTS: {
		nlattr *ports = nla_nest_start(msg, SWITCH_ATTR_OP_VALUE_PORTS);
		if (!ports)
			return false;
		for (const port_member &p : v.ports) {
			nlattr *e = nla_nest_start(msg, SWITCH_PORT_ENTRY);
			if (!e || nla_put_u32(msg, SWITCH_PORT_ID, p.id) < 0 ||
			    (p.tagged && nla_put_flag(msg, SWITCH_PORT_TAGGED) < 0))
				return false;
			nla_nest_end(msg, e);
		}
		nla_nest_end(msg, ports);
		return true;
	}
	case SWITCH_TYPE_NOVAL:
		return true;
	default:
		return false;
	}
}

} // namespace

int switch_connect(switch_conn *c)
{
	c->sock = nl_socket_alloc();
	if (!c->sock)
		return -ENOMEM;
	if (genl_connect(c->sock) < 0) {
		switch_disconnect(c);
		return -EIO;
	}
	c->family = genl_ctrl_resolve(c->sock, SWITCH_GENL_NAME);
	if (c->family < 0) {
		switch_disconnect(c);
		return -ENOENT;
	}
	return 0;
}

void switch_disconnect(switch_conn *c)
{
	if (c->sock)
		nl_socket_free(c->sock);
	c->sock = nullptr;
	c->family = -1;
}

int switch_list(switch_conn *c, std::vector<switch_info> *out)
{
	nl_msg *msg = request(c, SWITCH_CMD_GET_SWITCH, NLM_F_DUMP, 0);
	if (!msg)
		return -ENOMEM;
	return transact(c, msg, [out](const nlmsghdr *nlh) {
		switch_info info;
		if (parse_switch_info(nlh, &info) == 0)
			out->push_back(info);
		return 0;
	});
}

int switch_list_attrs(switch_conn *c, uint32_t sw, switch_scope scope,
                      std::vector<switch_attr_desc> *out)
{
	uint8_t cmd = scope_cmd(scope, SWITCH_CMD_LIST_GLOBAL, SWITCH_CMD_LIST_VLAN,
	                        SWITCH_CMD_LIST_PORT);
	nl_msg *msg = request(c, cmd, NLM_F_DUMP, sw);
	if (!msg)
		return -ENOMEM;
	return transact(c, msg, [out](const nlmsghdr *nlh) {
		switch_attr_desc d;
		if (parse_attr_desc(nlh, &d) == 0)
			out->push_back(d);
		return 0;
	});
}

int switch_get(switch_conn *c, uint32_t sw, switch_scope scope, uint32_t index,
               const switch_attr_desc &attr, switch_value *out)
{
	uint8_t cmd =
	        scope_cmd(scope, SWITCH_CMD_GET_GLOBAL, SWITCH_CMD_GET_VLAN, SWITCH_CMD_GET_PORT);
	nl_msg *msg = request(c, cmd, 0, sw);
	if (!msg || !put_target(msg, scope, index, attr)) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	bool seen = false;
	int r = transact(c, msg, [&](const nlmsghdr *nlh) {
		seen = true;
		return parse_value(nlh, attr.type, out);
	});
	if (r == 0 && !seen)
		return -EIO;
	return r;
}

int switch_set(switch_conn *c, uint32_t sw, switch_scope scope, uint32_t index,
               const switch_attr_desc &attr, const switch_value &value)
{
	uint8_t cmd =
	        scope_cmd(scope, SWITCH_CMD_SET_GLOBAL, SWITCH_CMD_SET_VLAN, SWITCH_CMD_SET_PORT);
	nl_msg *msg = request(c, cmd, 0, sw);
	if (!msg || !put_target(msg, scope, index, attr) || !put_value(msg, value)) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	return transact(c, msg, nullptr);
}
