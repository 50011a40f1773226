// Parsing of notify_proto messages. They come from handler scripts, which
// copy values from outside (DHCP options): every member is checked, bad
// entries are dropped, nothing is trusted to be well formed.
#include "proto_notify.h"

#include <libsarn/ifname.h>
#include <libsarn/slog.h>
#include <libvesk.h>

namespace
{

enum {
	N_ACTION,
	N_LINK_UP,
	N_IFNAME,
	N_KEEP,
	N_IPADDR,
	N_IP6ADDR,
	N_ROUTES,
	N_ROUTES6,
	N_IP6PREFIX,
	N_DNS,
	N_DNS_SEARCH,
	N_DATA,
	N_COMMAND,
	N_ENV,
	N_SIGNAL,
	N_ERROR,
	N_AVAILABLE,
	N_HOST,
	N_MAX,
};

const blobval_policy notify_policy[N_MAX] = {
        [N_ACTION] = {"action", BLOBVAL_TYPE_INT32},
        [N_LINK_UP] = {"link-up", BLOBVAL_TYPE_BOOL},
        [N_IFNAME] = {"ifname", BLOBVAL_TYPE_STRING},
        [N_KEEP] = {"keep", BLOBVAL_TYPE_BOOL},
        [N_IPADDR] = {"ipaddr", BLOBVAL_TYPE_ARRAY},
        [N_IP6ADDR] = {"ip6addr", BLOBVAL_TYPE_ARRAY},
        [N_ROUTES] = {"routes", BLOBVAL_TYPE_ARRAY},
        [N_ROUTES6] = {"routes6", BLOBVAL_TYPE_ARRAY},
        [N_IP6PREFIX] = {"ip6prefix", BLOBVAL_TYPE_ARRAY},
        [N_DNS] = {"dns", BLOBVAL_TYPE_ARRAY},
        [N_DNS_SEARCH] = {"dns_search", BLOBVAL_TYPE_ARRAY},
        [N_DATA] = {"data", BLOBVAL_TYPE_TABLE},
        [N_COMMAND] = {"command", BLOBVAL_TYPE_ARRAY},
        [N_ENV] = {"env", BLOBVAL_TYPE_ARRAY},
        [N_SIGNAL] = {"signal", BLOBVAL_TYPE_INT32},
        [N_ERROR] = {"error", BLOBVAL_TYPE_ARRAY},
        [N_AVAILABLE] = {"available", BLOBVAL_TYPE_BOOL},
        [N_HOST] = {"host", BLOBVAL_TYPE_STRING},
};

// "*" stands for the interface's own device.
bool ifname_or_own(const std::string &s)
{
	return s == "*" || ifname_valid(s.c_str());
}

// Strings of an array; false when a member is no string.
bool string_array(blob_attr *attr, std::vector<std::string> &out)
{
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, attr, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_STRING)
			return false;
		out.push_back(blobval_get_string(cur));
	}
	return true;
}

} // namespace

int proto_notify_parse(blob_attr *msg, proto_notify &n)
{
	blob_attr *tb[N_MAX];
	blobval_parse(notify_policy, N_MAX, tb, blobval_members(msg), blobval_members_len(msg));
	if (!tb[N_ACTION])
		return VESK_STATUS_INVALID_ARGUMENT;
	n.action = (int)blobval_get_u32(tb[N_ACTION]);
	switch (n.action) {
	case PROTO_NOTIFY_UPDATE:
		n.link_up = blobval_get_bool(tb[N_LINK_UP]);
		n.keep = blobval_get_bool(tb[N_KEEP]);
		if (tb[N_IFNAME]) {
			n.ifname = blobval_get_string(tb[N_IFNAME]);
			if (!ifname_or_own(n.ifname))
				return VESK_STATUS_INVALID_ARGUMENT;
		}
		ip_parse_addresses(tb[N_IPADDR], AF_INET, n.ip.addrs);
		ip_parse_addresses(tb[N_IP6ADDR], AF_INET6, n.ip.addrs);
		ip_parse_routes(tb[N_ROUTES], AF_INET, n.ip.routes);
		ip_parse_routes(tb[N_ROUTES6], AF_INET6, n.ip.routes);
		ip_parse_prefixes(tb[N_IP6PREFIX], n.ip.prefixes);
		ip_parse_dns(tb[N_DNS], n.ip.dns);
		ip_parse_search(tb[N_DNS_SEARCH], n.ip.search);
		if (tb[N_DATA])
			n.data = blob_copy(tb[N_DATA]);
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_RUN_COMMAND:
		if (!tb[N_COMMAND] || !string_array(tb[N_COMMAND], n.command) ||
		    n.command.empty() || n.command[0].empty())
			return VESK_STATUS_INVALID_ARGUMENT;
		if (tb[N_ENV]) {
			if (!string_array(tb[N_ENV], n.env))
				return VESK_STATUS_INVALID_ARGUMENT;
			for (auto &e : n.env) {
				size_t eq = e.find('=');
				if (eq == 0 || eq == std::string::npos)
					return VESK_STATUS_INVALID_ARGUMENT;
			}
		}
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_KILL_COMMAND:
		if (tb[N_SIGNAL]) {
			int s = (int)blobval_get_u32(tb[N_SIGNAL]);
			if (s < 1 || s > 64)
				return VESK_STATUS_INVALID_ARGUMENT;
			n.signal = s;
		}
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_ERROR:
		if (!tb[N_ERROR] || !string_array(tb[N_ERROR], n.errors) || n.errors.empty())
			return VESK_STATUS_INVALID_ARGUMENT;
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_BLOCK_RESTART:
	case PROTO_NOTIFY_SETUP_FAILED:
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_SET_AVAILABLE:
		if (!tb[N_AVAILABLE])
			return VESK_STATUS_INVALID_ARGUMENT;
		n.available = blobval_get_bool(tb[N_AVAILABLE]);
		return VESK_STATUS_OK;
	case PROTO_NOTIFY_HOST_DEPENDENCY:
		if (!tb[N_HOST] || !ip_family(blobval_get_string(tb[N_HOST])))
			return VESK_STATUS_INVALID_ARGUMENT;
		n.host = blobval_get_string(tb[N_HOST]);
		if (tb[N_IFNAME]) {
			n.ifname = blobval_get_string(tb[N_IFNAME]);
			if (!ifname_or_own(n.ifname))
				return VESK_STATUS_INVALID_ARGUMENT;
		}
		return VESK_STATUS_OK;
	default:
		return VESK_STATUS_INVALID_ARGUMENT;
	}
}

void proto_parse_option_list(blob_attr *list, std::vector<std::string> &names,
                             std::vector<blobval_policy> &policy)
{
	std::vector<int> types;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, list, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_ARRAY)
			continue;
		static const blobval_policy pair[2] = {{nullptr, BLOBVAL_TYPE_STRING},
		                                       {nullptr, BLOBVAL_TYPE_INT32}};
		blob_attr *tb[2];
		blobval_parse_array(pair, 2, tb, blobval_data(cur), blobval_len(cur));
		if (!tb[0] || !tb[1])
			continue;
		int type = (int)blobval_get_u32(tb[1]);
		if (type < BLOBVAL_TYPE_UNSPEC || type > BLOBVAL_TYPE_LAST)
			continue;
		names.push_back(blobval_get_string(tb[0]));
		types.push_back(type);
	}
	policy.clear();
	// Names keep their storage in `names`, which is not changed after this.
	for (size_t i = 0; i < names.size(); i++)
		policy.push_back({names[i].c_str(), types[i]});
}

void proto_convert_config(blob_buf *b, const std::vector<blobval_policy> &policy, blob_attr *config)
{
	for (const blobval_policy &p : policy) {
		// A declared name may carry a datatype behind a colon.
		std::string name = p.name;
		size_t colon = name.find(':');
		if (colon != std::string::npos)
			name.resize(colon);
		blob_attr *v = blob_member(config, name.c_str());
		if (!v)
			continue;
		switch (p.type) {
		case BLOBVAL_TYPE_STRING:
			if (blobval_type(v) == BLOBVAL_TYPE_STRING)
				blobval_add_string(b, name.c_str(), blobval_get_string(v));
			else if (blobval_type(v) == BLOBVAL_TYPE_ARRAY) {
				std::string joined;
				for (auto &s : blob_strings(v))
					joined += (joined.empty() ? "" : " ") + s;
				blobval_add_string(b, name.c_str(), joined.c_str());
			}
			break;
		case BLOBVAL_TYPE_INT32:
		case BLOBVAL_TYPE_INT64:
		case BLOBVAL_TYPE_INT16: {
			int x;
			if (blobval_read_int(v, &x))
				blobval_add_u32(b, name.c_str(), (uint32_t)x);
			break;
		}
		case BLOBVAL_TYPE_BOOL: {
			bool x;
			if (blobval_read_bool(v, &x))
				blobval_add_bool(b, name.c_str(), x);
			break;
		}
		case BLOBVAL_TYPE_ARRAY: {
			void *a = blobval_open_array(b, name.c_str());
			for (auto &s : blob_strings(v))
				blobval_add_string(b, nullptr, s.c_str());
			blobval_close_array(b, a);
			break;
		}
		default:
			blobval_add_blob(b, v);
			break;
		}
	}
}
