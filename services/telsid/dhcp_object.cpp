// The bus object dhcp: the DHCPv6 bindings of every server interface, the
// (always empty) IPv4 leases, and static hosts added at run time.
#include "dhcp_object.h"

#include "binding.h"

#include <arpa/inet.h>
#include <cstdio>

static struct blob_buf reply;

static void add_addr(const struct in6_addr *addr, int prefix, uint32_t pref, uint32_t valid,
                     void *arg)
{
	auto *b = static_cast<struct blob_buf *>(arg);
	void *t = blobval_open_table(b, nullptr);
	char *buf = blobval_alloc_string_buffer(b, "address", INET6_ADDRSTRLEN);
	if (buf) {
		inet_ntop(AF_INET6, addr, buf, INET6_ADDRSTRLEN);
		blobval_add_string_buffer(b);
	}
	blobval_add_u32(b, "preferred-lifetime", pref);
	blobval_add_u32(b, "valid-lifetime", valid);
	if (prefix != 128)
		blobval_add_u32(b, "prefix-length", static_cast<uint32_t>(prefix));
	blobval_close_table(b, t);
}

void dhcp_object_ipv6leases(struct blob_buf *b)
{
	uint32_t now = static_cast<uint32_t>(telsid_time());
	void *dev = blobval_open_table(b, "device");
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->dhcpv6 != MODE_SERVER)
			continue;
		void *it = blobval_open_table(b, iface->ifname);
		void *arr = blobval_open_array(b, "leases");
		struct dhcp_assignment *a;
		list_for_each_entry(a, &iface->ia_assignments, head)
		{
			if (!(a->flags & (OAF_DHCPV6_NA | OAF_DHCPV6_PD)) ||
			    (a->valid_until && a->valid_until < now))
				continue;
			void *l = blobval_open_table(b, nullptr);
			char *duid = blobval_alloc_string_buffer(b, "duid", 2 * a->clid_len + 1);
			if (duid) {
				for (size_t i = 0; i < a->clid_len; i++)
					snprintf(duid + 2 * i, 3, "%02x", a->clid_data[i]);
				duid[2 * a->clid_len] = 0;
				blobval_add_string_buffer(b);
			}
			blobval_add_u32(b, "iaid", dhcpv6_get32(a->iaid));
			blobval_add_string(b, "hostname", a->hostname ? a->hostname : "");
			blobval_add_bool(b, "accept-reconf", a->accept_reconf);
			blobval_add_u32(b, "assigned", a->assigned);
			void *f = blobval_open_array(b, "flags");
			if (a->flags & OAF_BOUND)
				blobval_add_string(b, nullptr, "bound");
			if (a->flags & OAF_STATIC)
				blobval_add_string(b, nullptr, "static");
			blobval_close_array(b, f);
			void *m = blobval_open_array(b, (a->flags & OAF_DHCPV6_NA) ? "ipv6-addr"
			                                                           : "ipv6-prefix");
			dhcpv6_ia_enum_addrs(iface, a, now, add_addr, b);
			blobval_close_array(b, m);
			blobval_add_u32(b, "valid",
			                a->valid_until ? a->valid_until - now
			                               : static_cast<uint32_t>(-1));
			blobval_close_table(b, l);
		}
		blobval_close_array(b, arr);
		blobval_close_table(b, it);
	}
	blobval_close_table(b, dev);
}

static int handle_ipv6leases(struct vesk_context *ctx, struct vesk_object *,
                             struct vesk_request_data *req, const char *, struct blob_attr *)
{
	blob_buf_init(&reply, 0);
	dhcp_object_ipv6leases(&reply);
	vesk_send_reply(ctx, req, reply.head);
	return VESK_STATUS_OK;
}

void dhcp_object_ipv4leases(struct blob_buf *b)
{
	void *dev = blobval_open_table(b, "device");
	struct interface *iface;
	avl_for_each_element(&interfaces, iface, avl)
	{
		if (iface->dhcpv4 != MODE_SERVER)
			continue;
		void *it = blobval_open_table(b, iface->ifname);
		void *arr = blobval_open_array(b, "leases");
		blobval_close_array(b, arr);
		blobval_close_table(b, it);
	}
	blobval_close_table(b, dev);
}

static int handle_ipv4leases(struct vesk_context *ctx, struct vesk_object *,
                             struct vesk_request_data *req, const char *, struct blob_attr *)
{
	blob_buf_init(&reply, 0);
	dhcp_object_ipv4leases(&reply);
	vesk_send_reply(ctx, req, reply.head);
	return VESK_STATUS_OK;
}

static int handle_add_lease(struct vesk_context *, struct vesk_object *, struct vesk_request_data *,
                            const char *, struct blob_attr *msg)
{
	return set_lease_from_blobval(msg) ? VESK_STATUS_INVALID_ARGUMENT : VESK_STATUS_OK;
}

static const struct vesk_method dhcp_methods[] = {
        VESK_METHOD_NOARG("ipv6leases", handle_ipv6leases),
        VESK_METHOD_NOARG("ipv4leases", handle_ipv4leases),
        {"add_lease", handle_add_lease, lease_attrs, LEASE_ATTR_MAX},
};
static const struct vesk_object_type dhcp_type = VESK_OBJECT_TYPE("dhcp", dhcp_methods);
static struct vesk_object dhcp_object;

int dhcp_object_add(struct vesk_context *ctx)
{
	dhcp_object.name = "dhcp";
	dhcp_object.type = &dhcp_type;
	return vesk_add_object(ctx, &dhcp_object);
}
