// Addresses, routes and DNS settings: parsing protocol updates, bringing
// the kernel to the wanted set (only the differences), and the dump form.
#include "interface.h"

#include <libsarn/slog.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

std::string ip_addr::key() const
{
	return std::to_string(family) + " " + address + "/" + std::to_string(mask) + " " + peer;
}

std::string ip_route::key() const
{
	return std::to_string(family) + " " + target + "/" + std::to_string(mask) + " " + gateway +
	       " " + std::to_string(metric) + " " + std::to_string(table) + " " + source + " " +
	       std::to_string(mtu);
}

std::string ip_prefix::key() const
{
	return address + "/" + std::to_string(mask) + " " + cls + " " + excluded;
}

int ip_family(const std::string &text)
{
	unsigned char buf[16];
	if (inet_pton(AF_INET, text.c_str(), buf) == 1)
		return AF_INET;
	if (inet_pton(AF_INET6, text.c_str(), buf) == 1)
		return AF_INET6;
	return 0;
}

std::string ip_canonical(int family, const std::string &text)
{
	unsigned char buf[16];
	char out[INET6_ADDRSTRLEN];
	if (inet_pton(family, text.c_str(), buf) != 1)
		return "";
	if (!inet_ntop(family, buf, out, sizeof(out)))
		return "";
	return out;
}

std::string ip_network(int family, const std::string &addr, int mask)
{
	unsigned char buf[16];
	if (inet_pton(family, addr.c_str(), buf) != 1)
		return "";
	int bytes = family == AF_INET ? 4 : 16;
	for (int i = 0; i < bytes; i++) {
		int bits = mask - i * 8;
		if (bits >= 8)
			continue;
		buf[i] &= bits <= 0 ? 0 : (unsigned char)(0xff << (8 - bits));
	}
	char out[INET6_ADDRSTRLEN];
	inet_ntop(family, buf, out, sizeof(out));
	return out;
}

int ip_parse_mask(int family, const std::string &text)
{
	int max = family == AF_INET ? 32 : 128;
	if (text.empty())
		return max;
	if (text.find_first_not_of("0123456789") == std::string::npos) {
		if (text.size() > 3)
			return -1;
		int v = atoi(text.c_str());
		return v <= max ? v : -1;
	}
	if (family != AF_INET)
		return -1;
	in_addr a;
	if (inet_pton(AF_INET, text.c_str(), &a) != 1)
		return -1;
	uint32_t m = ntohl(a.s_addr);
	int len = __builtin_popcount(m);
	// Only contiguous netmasks.
	if (len && m != ~0u << (32 - len))
		return -1;
	return len;
}

bool dns_search_valid(const std::string &name)
{
	if (name.empty() || name.size() > 253)
		return false;
	for (char c : name)
		if (!(isalnum((unsigned char)c) || c == '-' || c == '.' || c == '_'))
			return false;
	return true;
}

namespace
{

// A mask member: an integer or the text of one (or a dotted netmask).
int member_mask(blob_attr *attr, int family)
{
	if (!attr)
		return family == AF_INET ? 32 : 128;
	if (blobval_type(attr) == BLOBVAL_TYPE_STRING)
		return ip_parse_mask(family, blob_string(attr));
	int v = blobval_int_or(attr, -1);
	return v >= 0 && v <= (family == AF_INET ? 32 : 128) ? v : -1;
}

// An address with an optional "/mask" suffix.
bool split_cidr(const std::string &text, int family, std::string &addr, int &mask)
{
	size_t slash = text.find('/');
	addr = ip_canonical(family, text.substr(0, slash));
	if (addr.empty())
		return false;
	if (slash != std::string::npos) {
		mask = ip_parse_mask(family, text.substr(slash + 1));
		if (mask < 0)
			return false;
	}
	return true;
}

uint32_t member_lifetime(blob_attr *attr)
{
	if (!attr)
		return 0xffffffff;
	// Negative or beyond 32 bits: forever.
	int64_t v = blobval_int64_or(attr, -1);
	return v < 0 || v > int64_t(0xffffffff) ? 0xffffffff : (uint32_t)v;
}

} // namespace

void ip_parse_addresses(blob_attr *list, int family, std::vector<ip_addr> &out)
{
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, list, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_TABLE)
			continue;
		ip_addr a;
		a.family = family;
		a.mask = family == AF_INET ? 32 : 128;
		std::string text = blob_string(blob_member(cur, "ipaddr"));
		if (!split_cidr(text, family, a.address, a.mask)) {
			SLOG_WARN("Ignoring invalid address '%s'", text.c_str());
			continue;
		}
		if (blob_attr *m = blob_member(cur, "mask")) {
			a.mask = member_mask(m, family);
			if (a.mask < 0) {
				SLOG_WARN("Ignoring address %s with an invalid mask",
				          a.address.c_str());
				continue;
			}
		}
		if (blob_attr *bc = blob_member(cur, "broadcast"))
			a.broadcast = ip_canonical(AF_INET, blob_string(bc));
		if (blob_attr *p = blob_member(cur, "ptp"))
			a.peer = ip_canonical(family, blob_string(p));
		a.preferred = member_lifetime(blob_member(cur, "preferred"));
		a.valid = member_lifetime(blob_member(cur, "valid"));
		a.offlink = blobval_bool_or(blob_member(cur, "offlink"), false);
		out.push_back(a);
	}
}

void ip_parse_routes(blob_attr *list, int family, std::vector<ip_route> &out)
{
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, list, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_TABLE)
			continue;
		ip_route r;
		r.family = family;
		r.mask = family == AF_INET ? 32 : 128;
		std::string target = blob_string(blob_member(cur, "target"));
		std::string addr;
		if (!split_cidr(target, family, addr, r.mask)) {
			SLOG_WARN("Ignoring route to invalid target '%s'", target.c_str());
			continue;
		}
		if (blob_attr *m = blob_member(cur, "netmask")) {
			r.mask = member_mask(m, family);
			if (r.mask < 0) {
				SLOG_WARN("Ignoring route to %s with an invalid netmask",
				          addr.c_str());
				continue;
			}
		}
		r.target = ip_network(family, addr, r.mask);
		if (blob_attr *g = blob_member(cur, "gateway")) {
			r.gateway = ip_canonical(family, blob_string(g));
			if (r.gateway.empty()) {
				SLOG_WARN("Ignoring route to %s with an invalid gateway",
				          addr.c_str());
				continue;
			}
		}
		if (blob_attr *s = blob_member(cur, "source")) {
			std::string src;
			int len = 0;
			if (split_cidr(blob_string(s), family, src, len))
				r.source = src;
		}
		r.metric = blobval_int_or(blob_member(cur, "metric"), -1);
		r.mtu = blobval_int_or(blob_member(cur, "mtu"), 0);
		int table = blobval_int_or(blob_member(cur, "table"), 0);
		r.table = table > 0 ? (uint32_t)table : 0;
		r.valid = member_lifetime(blob_member(cur, "valid"));
		out.push_back(r);
	}
}

void ip_parse_prefixes(blob_attr *list, std::vector<ip_prefix> &out)
{
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, list, rem)
	{
		if (blobval_type(cur) != BLOBVAL_TYPE_TABLE)
			continue;
		ip_prefix p;
		p.mask = 64;
		std::string text = blob_string(blob_member(cur, "address"));
		std::string addr;
		if (!split_cidr(text, AF_INET6, addr, p.mask)) {
			SLOG_WARN("Ignoring invalid prefix '%s'", text.c_str());
			continue;
		}
		if (blob_attr *m = blob_member(cur, "mask"))
			p.mask = member_mask(m, AF_INET6);
		if (p.mask < 1 || p.mask > 64) {
			SLOG_WARN("Ignoring prefix %s of unusable length", addr.c_str());
			continue;
		}
		p.address = ip_network(AF_INET6, addr, p.mask);
		p.preferred = member_lifetime(blob_member(cur, "preferred"));
		p.valid = member_lifetime(blob_member(cur, "valid"));
		p.cls = blob_string(blob_member(cur, "class"));
		p.excluded = blob_string(blob_member(cur, "excluded"));
		out.push_back(p);
	}
}

void ip_parse_dns(blob_attr *list, std::vector<std::string> &out)
{
	for (const std::string &s : blob_strings(list)) {
		int family = ip_family(s);
		if (!family) {
			SLOG_WARN("Ignoring invalid DNS server '%s'", s.c_str());
			continue;
		}
		std::string c = ip_canonical(family, s);
		if (std::find(out.begin(), out.end(), c) == out.end())
			out.push_back(c);
	}
}

void ip_parse_search(blob_attr *list, std::vector<std::string> &out)
{
	for (const std::string &s : blob_strings(list)) {
		// Search domains end up in the resolver file: nothing but host name characters.
		if (!dns_search_valid(s)) {
			SLOG_WARN("Ignoring invalid search domain");
			continue;
		}
		if (std::find(out.begin(), out.end(), s) == out.end())
			out.push_back(s);
	}
}

void ip_dump_addresses(blob_buf *b, const char *name, const std::vector<ip_addr> &v, int family)
{
	void *a = blobval_open_array(b, name);
	for (const ip_addr &ad : v) {
		if (ad.family != family)
			continue;
		void *t = blobval_open_table(b, nullptr);
		blobval_add_string(b, "address", ad.address.c_str());
		blobval_add_u32(b, "mask", (uint32_t)ad.mask);
		if (!ad.peer.empty())
			blobval_add_string(b, "ptpaddress", ad.peer.c_str());
		if (family == AF_INET6) {
			if (ad.preferred != 0xffffffff)
				blobval_add_u32(b, "preferred", ad.preferred);
			if (ad.valid != 0xffffffff)
				blobval_add_u32(b, "valid", ad.valid);
		}
		blobval_close_table(b, t);
	}
	blobval_close_array(b, a);
}

void ip_dump_routes(blob_buf *b, const char *name, const std::vector<ip_route> &v, int metric)
{
	void *a = blobval_open_array(b, name);
	for (const ip_route &r : v) {
		void *t = blobval_open_table(b, nullptr);
		blobval_add_string(b, "target", r.target.c_str());
		blobval_add_u32(b, "mask", (uint32_t)r.mask);
		blobval_add_string(b, "nexthop",
		                   r.gateway.empty() ? (r.family == AF_INET ? "0.0.0.0" : "::")
		                                     : r.gateway.c_str());
		blobval_add_u32(b, "metric", (uint32_t)(r.metric >= 0 ? r.metric : metric));
		if (r.table)
			blobval_add_u32(b, "table", r.table);
		if (r.mtu)
			blobval_add_u32(b, "mtu", (uint32_t)r.mtu);
		if (!r.source.empty())
			blobval_add_string(b, "source", r.source.c_str());
		blobval_close_table(b, t);
	}
	blobval_close_array(b, a);
}

// ---- applying ----

namespace
{

bool is_default(const ip_route &r)
{
	return r.mask == 0;
}

template <class T> bool contains(const std::vector<T> &v, const T &x)
{
	for (auto &e : v)
		if (e.key() == x.key())
			return true;
	return false;
}

ip_route with_metric(const ip_route &r, int metric)
{
	ip_route c = r;
	if (c.metric < 0 && metric > 0)
		c.metric = metric;
	return c;
}

// The settings the interface should have now.
ip_settings wanted(interface &iface)
{
	ip_settings w;
	iface.inactive.clear();
	for (auto &a : iface.config_ip.addrs)
		w.addrs.push_back(a);
	for (auto &a : iface.proto_ip.addrs)
		if (!contains(w.addrs, a))
			w.addrs.push_back(a);
	for (size_t i = 0; i < iface.assign_addrs.size(); i++) {
		ip_addr a;
		a.family = AF_INET6;
		a.address = iface.assign_addrs[i];
		a.mask = iface.assignments[i].mask;
		a.preferred = iface.assignments[i].preferred;
		a.valid = iface.assignments[i].valid;
		if (!contains(w.addrs, a))
			w.addrs.push_back(a);
	}
	for (auto &r : iface.config_ip.routes)
		w.routes.push_back(with_metric(r, iface.metric));
	for (auto &r : iface.proto_ip.routes) {
		ip_route m = with_metric(r, iface.metric);
		if (is_default(r) && !iface.defaultroute)
			iface.inactive.routes.push_back(m);
		else if (!contains(w.routes, m))
			w.routes.push_back(m);
	}
	w.dns = iface.config_ip.dns;
	w.search = iface.config_ip.search;
	for (auto &d : iface.proto_ip.dns) {
		if (!iface.peerdns)
			iface.inactive.dns.push_back(d);
		else if (std::find(w.dns.begin(), w.dns.end(), d) == w.dns.end())
			w.dns.push_back(d);
	}
	for (auto &s : iface.proto_ip.search) {
		if (!iface.peerdns)
			iface.inactive.search.push_back(s);
		else if (std::find(w.search.begin(), w.search.end(), s) == w.search.end())
			w.search.push_back(s);
	}
	w.prefixes = iface.proto_ip.prefixes;
	return w;
}

} // namespace

void interface_ip_apply(interface &iface, bool up)
{
	ip_settings w;
	if (up)
		w = wanted(iface);
	const std::string &dev = iface.l3_device;
	ip_settings &old = iface.applied;
	if (!dev.empty()) {
		// Routes go first: they may depend on the addresses.
		for (auto &r : old.routes)
			if (!contains(w.routes, r))
				system_route(dev.c_str(), r, false);
		for (auto &a : old.addrs)
			if (!contains(w.addrs, a))
				system_addr(dev.c_str(), a, false);
		for (auto &a : w.addrs) {
			int ret = system_addr(dev.c_str(), a, true);
			if (ret < 0 && !contains(old.addrs, a))
				SLOG_WARN("Failed to add address %s/%d to %s: %s",
				          a.address.c_str(), a.mask, dev.c_str(), strerror(-ret));
		}
		for (auto &r : w.routes) {
			if (contains(old.routes, r))
				continue;
			int ret = system_route(dev.c_str(), r, true);
			if (ret < 0)
				SLOG_WARN("Failed to add route %s/%d via %s on %s: %s",
				          r.target.c_str(), r.mask, r.gateway.c_str(), dev.c_str(),
				          strerror(-ret));
		}
	}
	iface.applied = std::move(w);
}

void interface_ip_flush(interface &iface)
{
	interface_ip_apply(iface, false);
	iface.applied.clear();
}
