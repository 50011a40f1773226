// Debug and print output: every rule as an iptables command line.
#include "ipt_internal.h"
#include "values.h"

#include <cstring>

namespace
{

bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const uint8_t *>(p);
	for (size_t i = 0; i < n; i++)
		if (b[i])
			return false;
	return true;
}

void print_address(const char *opt, bool invert, int family, const void *addr, const void *mask)
{
	size_t n = family == GORM_FAMILY_V6 ? 16 : 4;
	if (all_zero(addr, n))
		return;
	printf("%s %s %s/%s", invert ? " !" : "", opt,
	       gorm_address_text(family, static_cast<const uint8_t *>(addr)).c_str(),
	       gorm_address_text(family, static_cast<const uint8_t *>(mask)).c_str());
}

void print_iface(const char *opt, bool invert, const char *name)
{
	if (*name)
		printf("%s %s %s", invert ? " !" : "", opt, name);
}

void print_proto(bool invert, uint16_t proto)
{
	if (!proto)
		return;
	const char *name = nullptr;
	for (const xtables_pprot *p = xtables_chain_protos; p->name; p++)
		if (p->num == proto) {
			name = p->name;
			break;
		}
	if (name)
		printf("%s -p %s", invert ? " !" : "", name);
	else
		printf("%s -p %u", invert ? " !" : "", proto);
}

// The protocol, interfaces and addresses of an entry of either family; the
// inversion bits are the family's own.
template <typename IP>
void print_ip(const IP &x, int family, unsigned via_in, unsigned via_out, unsigned srcip,
              unsigned dstip)
{
	print_proto(x.invflags & XT_INV_PROTO, x.proto);
	print_iface("-i", x.invflags & via_in, x.iniface);
	print_iface("-o", x.invflags & via_out, x.outiface);
	print_address("-s", x.invflags & srcip, family, &x.src, &x.smsk);
	print_address("-d", x.invflags & dstip, family, &x.dst, &x.dmsk);
}

} // namespace

void gorm_ipt_debug_rule(gorm_ipt_rule *r, const char *op, const char *chain, const void *entry)
{
	gorm_ipt *h = r->h;
	gorm_ipt_debug_prefix(h);
	printf("%s %s", op, chain);
	const void *ip;
	size_t head;
	if (gorm_v6(h)) {
		auto *e = static_cast<const ip6t_entry *>(entry);
		ip = &e->ipv6;
		head = sizeof(*e);
		print_ip(e->ipv6, GORM_FAMILY_V6, IP6T_INV_VIA_IN, IP6T_INV_VIA_OUT, IP6T_INV_SRCIP,
		         IP6T_INV_DSTIP);
	} else {
		auto *e = static_cast<const ipt_entry *>(entry);
		ip = &e->ip;
		head = sizeof(*e);
		print_ip(e->ip, GORM_FAMILY_V4, IPT_INV_VIA_IN, IPT_INV_VIA_OUT, IPT_INV_SRCIP,
		         IPT_INV_DSTIP);
	}
	size_t off = head;
	for (xtables_rule_match *rm = r->matches; rm; rm = rm->next) {
		auto *m = reinterpret_cast<const xt_entry_match *>(
		        static_cast<const char *>(entry) + off);
		printf(" -m %s", m->u.user.name);
		if (rm->match->save)
			rm->match->save(ip, m);
		off += m->u.match_size;
	}
	auto *t = reinterpret_cast<const xt_entry_target *>(static_cast<const char *>(entry) + off);
	printf(" -j %s", t->u.user.name);
	if (r->target->save && strcmp(r->target->name, "standard"))
		r->target->save(ip, t);
	printf("\n");
}
