// network.wireless notify: what the driver handlers report while they set a
// radio up. They run as root, but copy values from the configuration and
// from the drivers: the message is checked whole before anything changes.
#include "wireless_notify.h"
#include "interface.h"
#include "wireless_radio.h"

#include <libsarn/ifname.h>
#include <libsarn/slog.h>

#include <algorithm>

int wireless_notify_parse(blob_attr *msg, wireless_notify_msg &n)
{
	n.device = blob_string(blob_member(msg, "device"));
	blob_attr *cmd = blob_member(msg, "command");
	if (!cmd)
		return VESK_STATUS_INVALID_ARGUMENT;
	n.command = blobval_int_or(cmd, -1);
	blob_attr *data = blob_member(msg, "data");
	if (data && blobval_type(data) != BLOBVAL_TYPE_TABLE)
		return VESK_STATUS_INVALID_ARGUMENT;
	n.data = data;
	n.interface = blob_string(blob_member(msg, "interface"));
	n.vlan = blob_string(blob_member(msg, "vlan"));
	switch (n.command) {
	case WIRELESS_NOTIFY_UP:
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_SET_DATA:
		if (!data)
			return VESK_STATUS_INVALID_ARGUMENT;
		if (!n.interface.empty() || !n.vlan.empty()) {
			n.ifname = blob_string(blob_member(data, "ifname"));
			if (!n.ifname.empty() && !ifname_valid(n.ifname.c_str()))
				return VESK_STATUS_INVALID_ARGUMENT;
		}
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_ADD_PROCESS:
		if (!data)
			return VESK_STATUS_INVALID_ARGUMENT;
		n.pid = blobval_int_or(blob_member(data, "pid"), 0);
		n.exe = blob_string(blob_member(data, "exe"));
		if (n.pid <= 1 || n.exe.empty())
			return VESK_STATUS_INVALID_ARGUMENT;
		n.required = blobval_bool_or(blob_member(data, "required"), false);
		n.keep = blobval_bool_or(blob_member(data, "keep"), false);
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_KILL_PROCESSES:
		if (data)
			n.signal = blobval_int_or(blob_member(data, "signal"), SIGTERM);
		if (n.signal < 1 || n.signal > 64)
			return VESK_STATUS_INVALID_ARGUMENT;
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_SET_RETRY:
		if (!data || !blob_member(data, "retry"))
			return VESK_STATUS_INVALID_ARGUMENT;
		n.retry = std::max(0, blobval_int_or(blob_member(data, "retry"), 0));
		return VESK_STATUS_OK;
	default:
		return VESK_STATUS_INVALID_ARGUMENT;
	}
}

namespace
{

blob_ptr merge_data(blob_attr *old, blob_attr *add)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	void *t = blobval_open_table(&b, "data");
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, old, rem)
	{
		if (!blob_member(add, blobval_name(cur)))
			blobval_add_blob(&b, cur);
	}
	blobval_for_each_attr(cur, add, rem) blobval_add_blob(&b, cur);
	blobval_close_table(&b, t);
	blob_ptr r = blob_copy(static_cast<blob_attr *>(blobval_members(b.head)));
	blob_buf_free(&b);
	return r;
}

int set_data(wl_radio &r, const wireless_notify_msg &n)
{
	if (n.interface.empty() && n.vlan.empty()) {
		r.data = merge_data(r.data.get(), n.data);
		return VESK_STATUS_OK;
	}
	for (wl_iface &w : r.ifaces) {
		if (!n.interface.empty() && w.section == n.interface) {
			w.data = merge_data(w.data.get(), n.data);
			if (!n.ifname.empty()) {
				if (n.ifname != w.ifname && !w.bridge.empty())
					if (device *br = device_find(w.bridge))
						bridge_member_detach(*br, w.ifname);
				w.ifname = n.ifname;
				wl_join_bridge(w);
			}
			return VESK_STATUS_OK;
		}
		for (wl_sub &v : w.vlans)
			if (!n.vlan.empty() && v.section == n.vlan) {
				v.data = merge_data(v.data.get(), n.data);
				return VESK_STATUS_OK;
			}
	}
	return VESK_STATUS_NOT_FOUND;
}

} // namespace

int wireless_notify(blob_attr *msg)
{
	wireless_notify_msg n;
	int ret = wireless_notify_parse(msg, n);
	wl_radio *r = wl_find_radio(n.device);
	if (!r)
		return VESK_STATUS_NOT_FOUND;
	if (ret != VESK_STATUS_OK)
		return ret;
	switch (n.command) {
	case WIRELESS_NOTIFY_UP:
		if (r->state != WL_SETUP)
			return VESK_STATUS_OK;
		r->got_up = true;
		r->state = WL_UP;
		r->retry = wl_default_retry;
		SLOG_NOTICE("Wireless device '%s' is now up", r->name.c_str());
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_SET_DATA:
		return set_data(*r, n);
	case WIRELESS_NOTIFY_ADD_PROCESS:
		wl_add_process(*r, n.pid, n.exe, n.required, n.keep);
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_KILL_PROCESSES:
		wl_kill_processes(*r, n.signal, true);
		return VESK_STATUS_OK;
	case WIRELESS_NOTIFY_SET_RETRY:
		r->retry = n.retry;
		return VESK_STATUS_OK;
	}
	return VESK_STATUS_INVALID_ARGUMENT;
}
