// The rules of one zone in one table: zone-wide rules first, then one pass
// per device and subnet.
#include "chains.h"
#include "output.h"
#include "values.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string chain(const char *pattern, const gorm_zone *z)
{
	return gorm_chain_name(pattern, z->name);
}

// The kernel's loopback flag decides; "*", negated and unknown devices are not.
bool is_loopback_device(const gorm_device *d)
{
	if (!d || !d->set || d->any || d->invert)
		return false;
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", d->name.c_str());
	bool lo = !ioctl(fd, SIOCGIFFLAGS, &ifr) && (ifr.ifr_flags & IFF_LOOPBACK);
	close(fd);
	return lo;
}

bool is_loopback_subnet(const gorm_address *s)
{
	if (!s || !s->set || s->invert)
		return false;
	if (s->family == GORM_FAMILY_V4)
		return s->addr[0] == 127;
	static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	return !s->range && !memcmp(s->addr, one, 16) &&
	       gorm_mask_prefix(GORM_FAMILY_V6, s->mask) == 128;
}

bool module_loaded(const std::string &module)
{
	char path[42];
	snprintf(path, sizeof(path), "/sys/module/%s", module.c_str());
	struct stat st;
	return !stat(path, &st) && S_ISDIR(st.st_mode);
}

struct pass {
	gorm_ipt *h;
	gorm_state *s;
	gorm_zone *z;
	const gorm_device *dev;
	const gorm_address *subnet;

	gorm_ipt_rule *src_rule(const gorm_proto *p = nullptr) const
	{
		return gorm_ipt_rule_create(h, p, dev, nullptr, subnet, nullptr);
	}
	gorm_ipt_rule *dest_rule(const gorm_proto *p = nullptr) const
	{
		return gorm_ipt_rule_create(h, p, nullptr, dev, nullptr, subnet);
	}
};

const char *target_jump(int t)
{
	return t == GORM_REJECT ? "reject" : gorm_flag_name(t);
}

void filter_pass(const pass &p)
{
	gorm_zone *z = p.z;
	uint32_t word = z->flags[gorm_word(p.h->family)];
	bool drop_invalid = p.s->defaults.drop_invalid;
	char prefix[64];
	for (int t : {GORM_ACCEPT, GORM_REJECT, GORM_DROP}) {
		bool src_action = word & gorm_bit(t + 10);
		bool dest_action = word & gorm_bit(t);
		std::string src_chain = chain("zone_?_src_", z) + gorm_flag_name(t);
		std::string dest_chain = chain("zone_?_dest_", z) + gorm_flag_name(t);
		if (t != GORM_ACCEPT && (z->log & 1)) {
			if (src_action) {
				gorm_ipt_rule *r = p.src_rule();
				gorm_ipt_rule_limit(r, z->log_limit);
				gorm_ipt_rule_target(r, "LOG");
				snprintf(prefix, 31, "%s %s in: ", gorm_flag_name(t),
				         z->name.c_str());
				gorm_ipt_rule_arg(r, false, "--log-prefix", prefix);
				gorm_ipt_rule_append(r, true, src_chain.c_str());
			}
			if (dest_action) {
				gorm_ipt_rule *r = p.dest_rule();
				gorm_ipt_rule_limit(r, z->log_limit);
				gorm_ipt_rule_target(r, "LOG");
				snprintf(prefix, 31, "%s %s out: ", gorm_flag_name(t),
				         z->name.c_str());
				gorm_ipt_rule_arg(r, false, "--log-prefix", prefix);
				gorm_ipt_rule_append(r, true, dest_chain.c_str());
			}
		}
		if (src_action) {
			gorm_ipt_rule *r = p.src_rule();
			gorm_ipt_rule_target(r, target_jump(t));
			gorm_ipt_rule_extra(r, z->extra_src);
			if (t == GORM_ACCEPT && !drop_invalid)
				gorm_ipt_rule_extra(r, "-m conntrack --ctstate NEW,UNTRACKED");
			gorm_ipt_rule_append(r, true, src_chain.c_str());
		}
		if (dest_action) {
			if (t == GORM_ACCEPT && z->masq && !z->masq_allow_invalid) {
				gorm_ipt_rule *r = p.dest_rule();
				gorm_ipt_rule_extra(r, "-m conntrack --ctstate INVALID");
				gorm_ipt_rule_comment(r, "Prevent NAT leakage");
				gorm_ipt_rule_target(r, "DROP");
				gorm_ipt_rule_append(r, true, dest_chain.c_str());
			}
			gorm_ipt_rule *r = p.dest_rule();
			gorm_ipt_rule_target(r, target_jump(t));
			gorm_ipt_rule_extra(r, z->extra_dest);
			gorm_ipt_rule_append(r, true, dest_chain.c_str());
		}
	}
	gorm_ipt_rule *r = p.src_rule();
	gorm_ipt_rule_target(r, chain("zone_?_input", z).c_str());
	gorm_ipt_rule_extra(r, z->extra_src);
	gorm_ipt_rule_append(r, true, "INPUT");
	r = p.dest_rule();
	gorm_ipt_rule_target(r, chain("zone_?_output", z).c_str());
	gorm_ipt_rule_extra(r, z->extra_dest);
	gorm_ipt_rule_append(r, true, "OUTPUT");
	r = p.src_rule();
	gorm_ipt_rule_target(r, chain("zone_?_forward", z).c_str());
	gorm_ipt_rule_extra(r, z->extra_src);
	gorm_ipt_rule_append(r, true, "FORWARD");
}

void nat_pass(const pass &p)
{
	uint32_t word = p.z->flags[gorm_word(p.h->family)];
	if (word & gorm_bit(GORM_DNAT)) {
		gorm_ipt_rule *r = p.src_rule();
		gorm_ipt_rule_target(r, chain("zone_?_prerouting", p.z).c_str());
		gorm_ipt_rule_extra(r, p.z->extra_src);
		gorm_ipt_rule_append(r, true, "PREROUTING");
	}
	if (word & gorm_bit(GORM_SNAT)) {
		gorm_ipt_rule *r = p.dest_rule();
		gorm_ipt_rule_target(r, chain("zone_?_postrouting", p.z).c_str());
		gorm_ipt_rule_extra(r, p.z->extra_dest);
		gorm_ipt_rule_append(r, true, "POSTROUTING");
	}
}

void mangle_pass(const pass &p)
{
	gorm_zone *z = p.z;
	if (!z->mtu_fix)
		return;
	gorm_proto tcp;
	tcp.number = 6;
	char text[64];
	if (z->log & 2) {
		gorm_ipt_rule *r = p.dest_rule(&tcp);
		gorm_ipt_rule_arg(r, false, "--tcp-flags", "SYN,RST");
		r->args.push_back("SYN");
		gorm_ipt_rule_limit(r, z->log_limit);
		snprintf(text, sizeof(text), "Zone %s MTU fix logging", z->name.c_str());
		gorm_ipt_rule_comment(r, text);
		gorm_ipt_rule_target(r, "LOG");
		snprintf(text, 31, "MSSFIX %s out: ", z->name.c_str());
		gorm_ipt_rule_arg(r, false, "--log-prefix", text);
		gorm_ipt_rule_append(r, true, "FORWARD");
	}
	for (int i = 0; i < 2; i++) {
		gorm_ipt_rule *r = i ? p.src_rule(&tcp) : p.dest_rule(&tcp);
		gorm_ipt_rule_arg(r, false, "--tcp-flags", "SYN,RST");
		r->args.push_back("SYN");
		snprintf(text, sizeof(text), "Zone %s MTU fixing", z->name.c_str());
		gorm_ipt_rule_comment(r, text);
		gorm_ipt_rule_target(r, "TCPMSS");
		gorm_ipt_rule_arg(r, false, "--clamp-mss-to-pmtu");
		gorm_ipt_rule_append(r, true, "FORWARD");
	}
}

void raw_pass(const pass &p)
{
	gorm_zone *z = p.z;
	uint32_t word = z->flags[gorm_word(p.h->family)];
	bool lo_dev = is_loopback_device(p.dev);
	bool output = lo_dev || is_loopback_subnet(p.subnet);
	const gorm_device *in = lo_dev ? nullptr : p.dev;
	char comment[64];
	if (word & gorm_bit(GORM_HELPER)) {
		gorm_ipt_rule *r =
		        gorm_ipt_rule_create(p.h, nullptr, in, nullptr, p.subnet, nullptr);
		snprintf(comment, sizeof(comment), "%s CT helper assignment", z->name.c_str());
		gorm_ipt_rule_comment(r, comment);
		gorm_ipt_rule_target(r, chain("zone_?_helper", z).c_str());
		gorm_ipt_rule_extra(r, z->extra_src);
		gorm_ipt_rule_append(r, true, output ? "OUTPUT" : "PREROUTING");
	}
	if (word & gorm_bit(GORM_NOTRACK)) {
		gorm_ipt_rule *r =
		        gorm_ipt_rule_create(p.h, nullptr, in, nullptr, p.subnet, nullptr);
		snprintf(comment, sizeof(comment), "%s CT bypass", z->name.c_str());
		gorm_ipt_rule_comment(r, comment);
		gorm_ipt_rule_target(r, chain("zone_?_notrack", z).c_str());
		gorm_ipt_rule_extra(r, z->extra_src);
		gorm_ipt_rule_append(r, true, output ? "OUTPUT" : "PREROUTING");
	}
}

void attach_helper(gorm_ipt *h, gorm_zone *z, gorm_helper *helper)
{
	for (const gorm_proto &proto : helper->proto) {
		gorm_ipt_rule *r =
		        gorm_ipt_rule_create(h, &proto, nullptr, nullptr, nullptr, nullptr);
		gorm_ipt_rule_ports(r, nullptr, &helper->port);
		gorm_ipt_rule_comment(r, helper->description.empty() ? helper->name.c_str()
		                                                     : helper->description.c_str());
		gorm_ipt_rule_target(r, "CT");
		gorm_ipt_rule_arg(r, false, "--helper", helper->name.c_str());
		gorm_ipt_rule_append(r, true, chain("zone_?_helper", z).c_str());
	}
}

bool helper_fits(const gorm_helper *helper, int family)
{
	return helper->enabled && (!helper->family || helper->family == family);
}

void raw_zone_wide(gorm_ipt *h, gorm_state *s, gorm_zone *z)
{
	if (!z->helpers.empty()) {
		for (const gorm_helpermatch &m : z->helpers) {
			if (!m.ptr || !helper_fits(m.ptr, h->family))
				continue;
			if (module_loaded(m.ptr->module))
				attach_helper(h, z, m.ptr);
			else
				gorm_info("     ! Conntrack module '%s' for helper '%s' is not "
				          "loaded",
				          m.ptr->module.c_str(), m.ptr->name.c_str());
		}
		return;
	}
	if (z->masq || !z->auto_helper || s->helpers.empty())
		return;
	gorm_info("     - Using automatic conntrack helper attachment");
	for (gorm_helper *helper : s->helpers)
		if (helper_fits(helper, h->family) && module_loaded(helper->module))
			attach_helper(h, z, helper);
}

// Usable masquerading addresses: set, of the family, with the wanted negation.
std::vector<const gorm_address *> masq_list(const std::vector<gorm_address> &list, int family,
                                            bool negated)
{
	std::vector<const gorm_address *> out;
	for (const gorm_address &a : list)
		if (a.set && a.family == family && a.invert == negated)
			out.push_back(&a);
	return out;
}

void nat_zone_wide(gorm_ipt *h, gorm_zone *z)
{
	if (h->family != GORM_FAMILY_V4 || !z->masq)
		return;
	std::string post = chain("zone_?_postrouting", z);
	for (int dest = 0; dest < 2; dest++)
		for (const gorm_address *a :
		     masq_list(dest ? z->masq_dest : z->masq_src, h->family, true)) {
			gorm_address plain = *a;
			plain.invert = false;
			gorm_ipt_rule *r = gorm_ipt_rule_create(h, nullptr, nullptr, nullptr,
			                                        dest ? nullptr : &plain,
			                                        dest ? &plain : nullptr);
			gorm_ipt_rule_target(r, "RETURN");
			gorm_ipt_rule_append(r, false, post.c_str());
		}
	std::vector<const gorm_address *> srcs = masq_list(z->masq_src, h->family, false);
	std::vector<const gorm_address *> dests = masq_list(z->masq_dest, h->family, false);
	if (srcs.empty())
		srcs.push_back(nullptr);
	if (dests.empty())
		dests.push_back(nullptr);
	for (const gorm_address *src : srcs)
		for (const gorm_address *dest : dests) {
			gorm_ipt_rule *r =
			        gorm_ipt_rule_create(h, nullptr, nullptr, nullptr, src, dest);
			gorm_ipt_rule_target(r, "MASQUERADE");
			gorm_ipt_rule_append(r, false, post.c_str());
		}
}

void filter_zone_wide(gorm_ipt *h, gorm_zone *z)
{
	uint32_t word = z->flags[gorm_word(h->family)];
	if (word & gorm_bit(GORM_DNAT)) {
		const char *comments[] = {"Accept port redirections", "Accept port forwards"};
		const char *chains[] = {"zone_?_input", "zone_?_forward"};
		for (int i = 0; i < 2; i++) {
			gorm_ipt_rule *r = gorm_ipt_rule_new(h);
			gorm_ipt_rule_extra(r, "-m conntrack --ctstate DNAT");
			gorm_ipt_rule_comment(r, comments[i]);
			gorm_ipt_rule_target(r, "ACCEPT");
			gorm_ipt_rule_append(r, false, chain(chains[i], z).c_str());
		}
	}
	struct {
		const char *from, *to;
		int policy;
	} jumps[] = {
	        {"zone_?_input", "zone_?_src_", z->policy_input},
	        {"zone_?_forward", "zone_?_dest_", z->policy_forward},
	        {"zone_?_output", "zone_?_dest_", z->policy_output},
	};
	for (const auto &j : jumps) {
		if (!j.policy)
			continue;
		gorm_ipt_rule *r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_target(r, (chain(j.to, z) + gorm_flag_name(j.policy)).c_str());
		gorm_ipt_rule_append(r, false, chain(j.from, z).c_str());
	}
}

} // namespace

void gorm_zone_rules(gorm_ipt *h, gorm_state *s, gorm_zone *z)
{
	if (z->family && z->family != h->family)
		return;
	gorm_info("   * Zone '%s'", z->name.c_str());
	switch (h->table) {
	case GORM_TABLE_FILTER:
		filter_zone_wide(h, z);
		break;
	case GORM_TABLE_NAT:
		nat_zone_wide(h, z);
		break;
	case GORM_TABLE_RAW:
		raw_zone_wide(h, s, z);
		break;
	default:
		break;
	}
	std::vector<const gorm_device *> devices;
	for (const gorm_device &d : z->devices)
		devices.push_back(&d);
	if (devices.empty())
		devices.push_back(nullptr);
	std::vector<const gorm_address *> subnets;
	for (const gorm_address &a : z->subnets)
		if (!a.family || a.family == h->family)
			subnets.push_back(&a);
	if (z->subnets.empty())
		subnets.push_back(nullptr);
	bool has_extra = !z->extra_src.empty() || !z->extra_dest.empty();
	for (const gorm_device *d : devices)
		for (const gorm_address *sub : subnets) {
			if (!d && !sub && !has_extra)
				continue;
			pass p{h, s, z, d, sub && sub->set ? sub : nullptr};
			switch (h->table) {
			case GORM_TABLE_FILTER:
				filter_pass(p);
				break;
			case GORM_TABLE_NAT:
				nat_pass(p);
				break;
			case GORM_TABLE_MANGLE:
				mangle_pass(p);
				break;
			case GORM_TABLE_RAW:
				raw_pass(p);
				break;
			}
		}
}
