// The built-in `static` protocol: addresses, gateways and DNS servers
// straight from the interface section; up as soon as they are set.
#include "interface.h"

#include <libsarn/slog.h>

#include <arpa/inet.h>

namespace
{

bool add_v4(const std::string &text, const std::string &netmask, const std::string &broadcast,
            std::vector<ip_addr> &out)
{
	ip_addr a;
	a.family = AF_INET;
	size_t slash = text.find('/');
	a.address = ip_canonical(AF_INET, text.substr(0, slash));
	if (a.address.empty())
		return false;
	if (slash != std::string::npos)
		a.mask = ip_parse_mask(AF_INET, text.substr(slash + 1));
	else
		a.mask = ip_parse_mask(AF_INET, netmask);
	if (a.mask < 0)
		return false;
	if (!broadcast.empty()) {
		a.broadcast = ip_canonical(AF_INET, broadcast);
		if (a.broadcast.empty())
			return false;
	}
	out.push_back(a);
	return true;
}

bool add_v6(const std::string &text, std::vector<ip_addr> &out)
{
	ip_addr a;
	a.family = AF_INET6;
	size_t slash = text.find('/');
	a.address = ip_canonical(AF_INET6, text.substr(0, slash));
	a.mask = slash == std::string::npos ? 128 : ip_parse_mask(AF_INET6, text.substr(slash + 1));
	if (a.address.empty() || a.mask < 0)
		return false;
	out.push_back(a);
	return true;
}

bool add_gateway(int family, const std::string &text, std::vector<ip_route> &out)
{
	if (text.empty())
		return true;
	ip_route r;
	r.family = family;
	r.gateway = ip_canonical(family, text);
	if (r.gateway.empty())
		return false;
	r.target = family == AF_INET ? "0.0.0.0" : "::";
	r.mask = 0;
	out.push_back(r);
	return true;
}

struct static_proto : proto_state {
	int setup() override
	{
		blob_attr *c = iface->config.get();
		ip_settings ip;
		bool ok = true;
		std::string netmask = blob_string(blob_member(c, "netmask"));
		std::string broadcast = blob_string(blob_member(c, "broadcast"));
		for (auto &s : blob_strings(blob_member(c, "ipaddr")))
			ok = add_v4(s, netmask, broadcast, ip.addrs) && ok;
		for (auto &s : blob_strings(blob_member(c, "ip6addr")))
			ok = add_v6(s, ip.addrs) && ok;
		ok = add_gateway(AF_INET, blob_string(blob_member(c, "gateway")), ip.routes) && ok;
		ok = add_gateway(AF_INET6, blob_string(blob_member(c, "ip6gw")), ip.routes) && ok;
		if (!ok) {
			SLOG_WARN("Interface %s: invalid static address settings",
			          iface->name.c_str());
			interface_add_error(*iface, {"INVALID_ADDRESS"});
			return 0;
		}
		interface_update_ip(*iface, std::move(ip), nullptr, false);
		interface_proto_event(*iface, IFPEV_UP);
		return 0;
	}
	int teardown(bool) override
	{
		interface_proto_event(*iface, IFPEV_DOWN);
		return 0;
	}
};

} // namespace

void proto_static_init()
{
	auto h = std::make_unique<proto_handler>();
	h->name = "static";
	h->builtin = true;
	h->force_link_default = true;
	h->attach = [](interface &iface) -> std::unique_ptr<proto_state> {
		auto p = std::make_unique<static_proto>();
		p->iface = &iface;
		return p;
	};
	proto_register(std::move(h));
}
