#include "quota.h"

#include "bus.h"

#include <map>

namespace
{

std::map<uid_t, user_usage> users;
// Receive buffers of every user other than root together.
size_t rx_others;

} // namespace

user_usage &usage_of(uid_t uid)
{
	return users[uid];
}

bool quota_may_connect(uid_t uid)
{
	size_t n = the_bus.clients.size();
	if (uid == 0)
		return n < max_clients;
	return n < max_clients - root_reserved_clients &&
	       usage_of(uid).clients < max_clients_per_user;
}

bool quota_call_fits(const client *caller, const client *owner, size_t len, bool tracked)
{
	if (tracked && caller->inflight + len > max_inflight_per_client)
		return false;
	if (caller->uid != 0) {
		if (tracked && usage_of(caller->uid).inflight + len > max_inflight_per_user)
			return false;
		// Half the owner's queue stays for root's calls.
		if (owner->out_bytes + len > max_out_bytes / 2)
			return false;
	}
	return owner->out_bytes + len <= max_out_bytes;
}

bool quota_rx_may_grow(const client *c, size_t more)
{
	if (c->uid == 0)
		return true;
	return usage_of(c->uid).rx + more <= max_rx_per_user && rx_others + more <= max_rx_others;
}

void quota_rx_changed(const client *c, size_t before, size_t after)
{
	user_usage &u = usage_of(c->uid);
	u.rx = u.rx - before + after;
	if (c->uid != 0)
		rx_others = rx_others - before + after;
}
