// Prefix delegation: the ULA prefix of the globals section and the prefixes
// that uplinks obtained are cut into subnets of `ip6assign` bits for the
// downstream interfaces, in name order.
#include "interface.h"

#include <libsarn/slog.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

ip_prefix ula;
bool have_ula = false;

// The subnet number `index` of length `len` inside `p`, or empty when it does not fit.
std::string subnet(const ip_prefix &p, int len, unsigned index)
{
	if (len < p.mask || len > 64)
		return "";
	int bits = len - p.mask;
	if (bits < 32 && index >= (1u << bits))
		return "";
	unsigned char a[16];
	if (inet_pton(AF_INET6, p.address.c_str(), a) != 1)
		return "";
	// The subnet number goes into bits [p.mask, len).
	for (int i = 0; i < bits; i++) {
		if (!(index & (1u << i)))
			continue;
		int bit = len - 1 - i;
		a[bit / 8] |= (unsigned char)(0x80 >> (bit % 8));
	}
	char out[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, a, out, sizeof(out));
	return out;
}

std::string host_one(const std::string &net)
{
	unsigned char a[16];
	inet_pton(AF_INET6, net.c_str(), a);
	a[15] |= 1;
	char out[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, a, out, sizeof(out));
	return out;
}

} // namespace

void ula_prefix_set(const std::string &value)
{
	have_ula = false;
	if (value.empty())
		return;
	std::string text = value;
	if (text == "auto") {
		// A random local prefix (fd00::/8 with 40 random bits), kept for the daemon's run.
		unsigned char r[5] = {};
		int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
		if (fd >= 0) {
			if (read(fd, r, sizeof(r)) != (ssize_t)sizeof(r))
				memset(r, 0, sizeof(r));
			close(fd);
		}
		char buf[64];
		snprintf(buf, sizeof(buf), "fd%02x:%02x%02x:%02x%02x::/48", r[0], r[1], r[2], r[3],
		         r[4]);
		text = buf;
	}
	size_t slash = text.find('/');
	ip_prefix p;
	p.address = ip_canonical(AF_INET6, text.substr(0, slash));
	p.mask = slash == std::string::npos ? 48 : ip_parse_mask(AF_INET6, text.substr(slash + 1));
	if (p.address.empty() || p.mask < 1 || p.mask > 64) {
		SLOG_WARN("Ignoring invalid ULA prefix '%s'", value.c_str());
		return;
	}
	p.address = ip_network(AF_INET6, p.address, p.mask);
	ula = p;
	have_ula = true;
}

std::string ula_prefix_get()
{
	return have_ula ? ula.address + "/" + std::to_string(ula.mask) : "";
}

void interface_update_assignments(interface *quiet)
{
	struct source {
		ip_prefix p;
		std::string owner;
		unsigned next = 0;
	};
	std::vector<source> sources;
	if (have_ula)
		sources.push_back({ula, "", 0});
	for (interface *i : interface_list())
		if (i->state == IFS_UP && i->delegation)
			for (auto &p : i->proto_ip.prefixes)
				sources.push_back({p, i->name, 0});

	for (interface *i : interface_list()) {
		std::vector<ip_prefix> as;
		std::vector<std::string> addrs;
		if (i->ip6assign > 0 && i->state != IFS_DOWN) {
			for (auto &s : sources) {
				if (s.owner == i->name)
					continue;
				std::string net = subnet(s.p, i->ip6assign, s.next);
				if (net.empty())
					continue;
				s.next++;
				ip_prefix a = s.p;
				a.address = net;
				a.mask = i->ip6assign;
				a.cls = s.owner;
				as.push_back(a);
				addrs.push_back(host_one(net));
			}
		}
		bool changed = as.size() != i->assignments.size();
		for (size_t k = 0; !changed && k < as.size(); k++)
			changed = as[k].key() != i->assignments[k].key();
		i->assignments = as;
		i->assign_addrs = addrs;
		if (changed && i->state == IFS_UP && i != quiet) {
			interface_ip_apply(*i, true);
			hotplug_flags f;
			f.addresses = f.prefixes = true;
			interface_event(*i, "ifupdate", f);
			interface_notify(*i, "interface.update");
		}
	}
}
