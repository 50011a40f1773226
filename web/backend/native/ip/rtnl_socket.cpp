// The module's rtnetlink socket and the request/reply exchange over it.
#include "rtnl.hpp"

#include <netlink/attr.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <cerrno>
#include <cstring>

namespace ip
{
namespace
{

// Kept from the first successful connection for the life of the process;
// dropped after a broken exchange so the next query starts clean.
nl_sock *module_sock;

query_error out_of_memory()
{
	return query_error{-1, "Out of memory"};
}

nl_sock *module_socket(query_error &err)
{
	if (module_sock)
		return module_sock;
	nl_sock *s = nl_socket_alloc();
	if (!s) {
		err = out_of_memory();
		return nullptr;
	}
	// Requests carry the request flag only: an acknowledgement nobody
	// reads would wait in the socket for the next query.
	nl_socket_disable_auto_ack(s);
	// Peeking sizes the receive buffer to each reply, however large.
	nl_socket_enable_msg_peek(s);
	errno = 0;
	if (nl_connect(s, NETLINK_ROUTE) < 0) {
		int e = errno ? errno : EIO;
		nl_socket_free(s);
		err = query_error{e, strerror(e)};
		return nullptr;
	}
	module_sock = s;
	return s;
}

void drop_socket()
{
	if (module_sock)
		nl_socket_free(module_sock);
	module_sock = nullptr;
}

int on_seq(nl_msg *msg, void *arg)
{
	// Without acknowledgements libnl checks no sequence numbers itself.
	auto &x = *static_cast<exchange *>(arg);
	return nlmsg_hdr(msg)->nlmsg_seq == x.seq ? NL_OK : NL_SKIP;
}

int on_valid(nl_msg *msg, void *arg)
{
	auto &x = *static_cast<exchange *>(arg);
	const nlmsghdr *nh = nlmsg_hdr(msg);
	x.pending = (nh->nlmsg_flags & NLM_F_MULTI) != 0;
	// After running out of memory the rest of a dump is still read, so
	// that nothing of it is left in the socket.
	if (!x.no_memory && !x.on_reply(nh, x.arg))
		x.no_memory = true;
	return NL_OK;
}

int on_finish(nl_msg *, void *arg)
{
	static_cast<exchange *>(arg)->pending = false;
	return NL_STOP;
}

int on_error(sockaddr_nl *, nlmsgerr *, void *arg)
{
	static_cast<exchange *>(arg)->pending = false;
	return NL_STOP;
}

} // namespace

bool rtnl_request(nl_msg *msg, exchange &x, query_error &err)
{
	nl_sock *sk = module_socket(err);
	if (!sk)
		return false;
	nl_cb *cb = nl_cb_alloc(NL_CB_DEFAULT);
	if (!cb) {
		err = out_of_memory();
		return false;
	}
	nl_cb_set(cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, on_seq, &x);
	nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, on_valid, &x);
	nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &x);
	nl_cb_err(cb, NL_CB_CUSTOM, on_error, &x);

	x.pending = false;
	x.no_memory = false;
	if (nl_send_auto(sk, msg) < 0) {
		drop_socket();
	} else {
		x.seq = nlmsg_hdr(msg)->nlmsg_seq;
		x.pending = true;
		while (x.pending) {
			// A kernel error ends the query through on_error (and makes
			// libnl return it); a failure, or a receive that yields
			// nothing, while replies are still due means the socket can
			// no longer be trusted.
			if (nl_recvmsgs(sk, cb) <= 0 && x.pending) {
				drop_socket();
				break;
			}
		}
	}
	nl_cb_put(cb);
	if (x.no_memory) {
		err = out_of_memory();
		return false;
	}
	return true;
}

bool rtnl_run(nl_msg *msg, bool built, bool (*on_reply)(const nlmsghdr *nh, void *arg), void *arg,
              query_error &err)
{
	if (!msg || !built) {
		nlmsg_free(msg);
		err = out_of_memory();
		return false;
	}
	exchange x{on_reply, arg, 0, false, false};
	bool ok = rtnl_request(msg, x, err);
	nlmsg_free(msg);
	return ok;
}

bool rtnl_get_u32(const nlattr *a, uint32_t &v)
{
	if (!a || nla_len(a) < 4)
		return false;
	v = nla_get_u32(const_cast<nlattr *>(a));
	return true;
}

} // namespace ip
