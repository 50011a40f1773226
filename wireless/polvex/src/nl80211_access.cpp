// The generic netlink connection of the nl80211 backend and its requests.
#include "nl80211.h"

#include <linux/genetlink.h>
#include <linux/nl80211.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace
{

struct nl_state {
	nl_sock *sock;
	int nl80211;
	int nlctrl;
};

nl_state *nls;
unsigned long sent;

int nl_init()
{
	if (nls)
		return 0;
	nls = static_cast<nl_state *>(calloc(1, sizeof(nl_state)));
	if (!nls)
		return -ENOMEM;
	int err = 0;
	nls->sock = nl_socket_alloc();
	if (!nls->sock)
		err = -ENOMEM;
	else if (genl_connect(nls->sock))
		err = -ENOLINK;
	else if (fcntl(nl_socket_get_fd(nls->sock), F_SETFD, FD_CLOEXEC) < 0)
		err = -EINVAL;
	if (!err) {
		// resolved by name: one small request instead of the whole family list
		nls->nl80211 = genl_ctrl_resolve(nls->sock, NL80211_GENL_NAME);
		nls->nlctrl = GENL_ID_CTRL;
		if (nls->nl80211 < 0)
			err = -ENOENT;
	}
	if (err)
		nl_close();
	return err;
}

int ack_cb(nl_msg *, void *arg)
{
	*static_cast<int *>(arg) = 0;
	return NL_STOP;
}

int finish_cb(nl_msg *, void *arg)
{
	*static_cast<int *>(arg) = 0;
	return NL_SKIP;
}

int error_cb(sockaddr_nl *, nlmsgerr *err, void *arg)
{
	*static_cast<int *>(arg) = err->error;
	return NL_STOP;
}

int ignore_cb(nl_msg *, void *)
{
	return NL_SKIP;
}

int radio_index(const char *name)
{
	if (!strncmp(name, "phy", 3)) {
		char *end;
		long v = strtol(name + 3, &end, 10);
		return end != name + 3 && v >= 0 && v < 0x7fffffff ? int(v) : -1;
	}
	if (!strncmp(name, "radio", 5))
		return nl_phy_index_by_section(name);
	return -1;
}

nl_msg *new_request(const char *name, int cmd, int flags)
{
	if (!name || nl_init())
		return nullptr;
	int phy = radio_index(name);
	const char *dev = !strncmp(name, "mon.", 4) ? name + 4 : name;
	int ifidx = strlen(dev) < IFNAMSIZ ? int(if_nametoindex(dev)) : 0;
	if (ifidx <= 0 && phy < 0)
		return nullptr;
	nl_msg *msg = nlmsg_alloc();
	if (!msg)
		return nullptr;
	if (!genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, nls->nl80211, 0, flags, uint8_t(cmd), 0))
		goto fail;
	if (ifidx > 0) {
		if (nla_put_u32(msg, NL80211_ATTR_IFINDEX, uint32_t(ifidx)))
			goto fail;
	} else if (nla_put_u32(msg, NL80211_ATTR_WIPHY, uint32_t(phy))) {
		goto fail;
	}
	return msg;
fail:
	nlmsg_free(msg);
	return nullptr;
}

int send_request(nl_msg *msg, nl_handler handler, void *arg)
{
	nl_cb *cb = nl_cb_alloc(NL_CB_DEFAULT);
	if (!cb) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, handler ? handler : ignore_cb, arg);
	int err = nl_send_auto_complete(nls->sock, msg);
	sent++;
	if (err >= 0) {
		int status = 1;
		nl_cb_err(cb, NL_CB_CUSTOM, error_cb, &status);
		nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, finish_cb, &status);
		nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, ack_cb, &status);
		while (status > 0) {
			int r = nl_recvmsgs(nls->sock, cb);
			// a broken socket ends the wait instead of spinning on it
			if (r < 0 && status > 0)
				status = -EIO;
		}
		err = status;
	}
	nlmsg_free(msg);
	nl_cb_put(cb);
	return err;
}

nla_policy top_policy[NL_ATTR_MAX + 1];

void init_top_policy()
{
	if (top_policy[NL80211_ATTR_WIPHY].type)
		return;
	const int u32s[] = {NL80211_ATTR_WIPHY,
	                    NL80211_ATTR_IFINDEX,
	                    NL80211_ATTR_IFTYPE,
	                    NL80211_ATTR_WIPHY_FREQ,
	                    NL80211_ATTR_WIPHY_TX_POWER_LEVEL,
	                    NL80211_ATTR_CHANNEL_WIDTH,
	                    NL80211_ATTR_CENTER_FREQ1,
	                    NL80211_ATTR_CENTER_FREQ2,
	                    NL80211_ATTR_PROTOCOL_FEATURES};
	for (int a : u32s)
		top_policy[a].type = NLA_U32;
	const int nested[] = {NL80211_ATTR_STA_INFO, NL80211_ATTR_WIPHY_BANDS, NL80211_ATTR_BSS,
	                      NL80211_ATTR_SURVEY_INFO, NL80211_ATTR_INTERFACE_COMBINATIONS};
	for (int a : nested)
		top_policy[a].type = NLA_NESTED;
	top_policy[NL80211_ATTR_WIPHY_NAME].type = NLA_STRING;
	top_policy[NL80211_ATTR_IFNAME].type = NLA_STRING;
	top_policy[NL80211_ATTR_MAC].minlen = 6;
	top_policy[NL80211_ATTR_REG_ALPHA2].minlen = 2;
	top_policy[NL80211_ATTR_BSS_HT_OPMODE].minlen = 2;
}

} // namespace

bool nl_parse(nl_msg *msg, nlattr **tb)
{
	init_top_policy();
	nlmsghdr *h = nlmsg_hdr(msg);
	if (!genlmsg_valid_hdr(h, 0))
		return false;
	genlmsghdr *g = static_cast<genlmsghdr *>(nlmsg_data(h));
	return nla_parse(tb, NL_ATTR_MAX, genlmsg_attrdata(g, 0), genlmsg_attrlen(g, 0),
	                 top_policy) == 0;
}

int nl_request_flag(const char *name, int cmd, int flags, int flag_attr, nl_handler handler,
                    void *arg)
{
	nl_msg *msg = new_request(name, cmd, flags);
	if (!msg)
		return -ENOMEM;
	if (flag_attr && nla_put_flag(msg, flag_attr)) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	return send_request(msg, handler, arg);
}

int nl_request(const char *name, int cmd, int flags, nl_handler handler, void *arg)
{
	return nl_request_flag(name, cmd, flags, 0, handler, arg);
}

unsigned long nl_requests_sent()
{
	return sent;
}

void nl_close()
{
	if (!nls)
		return;
	if (nls->sock)
		nl_socket_free(nls->sock);
	free(nls);
	nls = nullptr;
}

int polvex_freq2channel(int freq)
{
	if (freq == 2484)
		return 14;
	if (freq < 2484)
		return (freq - 2407) / 5;
	if (freq >= 4910 && freq <= 4980)
		return (freq - 4000) / 5;
	if (freq >= 58320 && freq <= 69120)
		return (freq - 56160) / 2160;
	return (freq - 5000) / 5;
}

namespace
{

int scan_group = -ENOENT;

struct scan_wait {
	int cmd;
	int err;
};

int scan_event_cb(nl_msg *msg, void *arg)
{
	scan_wait *w = static_cast<scan_wait *>(arg);
	genlmsghdr *g = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
	if (g->cmd == NL80211_CMD_NEW_SCAN_RESULTS || g->cmd == NL80211_CMD_SCAN_ABORTED)
		w->cmd = g->cmd;
	return NL_SKIP;
}

int scan_error_cb(sockaddr_nl *, nlmsgerr *err, void *arg)
{
	static_cast<scan_wait *>(arg)->err = err->error ? err->error : -EIO;
	return NL_STOP;
}

int no_seq_check(nl_msg *, void *)
{
	return NL_OK;
}

} // namespace

int nl_scan_group_join()
{
	if (nl_init())
		return -1;
	if (scan_group < 0)
		scan_group = genl_ctrl_resolve_grp(nls->sock, NL80211_GENL_NAME, "scan");
	if (scan_group < 0)
		return -1;
	return nl_socket_add_membership(nls->sock, scan_group) ? -1 : 0;
}

void nl_scan_group_leave()
{
	if (nls && scan_group >= 0)
		nl_socket_drop_membership(nls->sock, scan_group);
}

int nl_scan_wait(int seconds)
{
	if (!nls)
		return -1;
	nl_cb *cb = nl_cb_alloc(NL_CB_DEFAULT);
	if (!cb)
		return -1;
	scan_wait w = {0, 0};
	nl_cb_err(cb, NL_CB_CUSTOM, scan_error_cb, &w);
	nl_cb_set(cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, no_seq_check, nullptr);
	nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, scan_event_cb, &w);
	// a radio that never ends its scan must not hold the caller forever
	int fd = nl_socket_get_fd(nls->sock);
	timeval old = {}, tv = {seconds, 0};
	socklen_t olen = sizeof(old);
	getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &old, &olen);
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	while (!w.cmd && !w.err)
		if (nl_recvmsgs(nls->sock, cb) < 0 && !w.cmd)
			w.err = -EIO;
	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &old, sizeof(old));
	nl_cb_put(cb);
	return w.cmd ? 0 : -1;
}

int nl_request_new_iface(const char *name, const char *newname, int iftype)
{
	nl_msg *msg = new_request(name, NL80211_CMD_NEW_INTERFACE, 0);
	if (!msg)
		return -ENOMEM;
	if (nla_put_string(msg, NL80211_ATTR_IFNAME, newname) ||
	    nla_put_u32(msg, NL80211_ATTR_IFTYPE, uint32_t(iftype))) {
		nlmsg_free(msg);
		return -ENOMEM;
	}
	return send_request(msg, nullptr, nullptr);
}
