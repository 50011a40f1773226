// The fixed rules of the defaults: loopback, custom chain hooks, flow
// offloading, connection states, SYN flood protection, the reject chain,
// and the tail jumps that implement REJECT policies.
#include "chains.h"
#include "values.h"

namespace
{

gorm_device device(const char *name)
{
	gorm_device d;
	d.set = true;
	d.name = name;
	return d;
}

void append(gorm_ipt_rule *r, const char *chain)
{
	gorm_ipt_rule_append(r, false, chain);
}

gorm_proto tcp()
{
	gorm_proto p;
	p.number = 6;
	return p;
}

} // namespace

void gorm_head_rules(gorm_ipt *h, gorm_defaults &d)
{
	char comment[64];
	if (h->table == GORM_TABLE_NAT) {
		if (h->family != GORM_FAMILY_V4 || !d.custom_chains)
			return;
		for (const char *w : {"prerouting", "postrouting"}) {
			gorm_ipt_rule *r = gorm_ipt_rule_new(h);
			snprintf(comment, sizeof(comment), "Custom %s rule chain", w);
			gorm_ipt_rule_comment(r, comment);
			gorm_ipt_rule_target(r, (std::string(w) + "_rule").c_str());
			append(r, w[0] == 'p' && w[1] == 'r' ? "PREROUTING" : "POSTROUTING");
		}
		return;
	}
	if (h->table != GORM_TABLE_FILTER)
		return;
	gorm_device lo = device("lo");
	gorm_ipt_rule *r = gorm_ipt_rule_create(h, nullptr, &lo, nullptr, nullptr, nullptr);
	gorm_ipt_rule_target(r, "ACCEPT");
	append(r, "INPUT");
	r = gorm_ipt_rule_create(h, nullptr, nullptr, &lo, nullptr, nullptr);
	gorm_ipt_rule_target(r, "ACCEPT");
	append(r, "OUTPUT");

	const char *chains[] = {"INPUT", "OUTPUT", "FORWARD"};
	const char *words[] = {"input", "output", "forwarding"};
	if (d.custom_chains)
		for (int i = 0; i < 3; i++) {
			r = gorm_ipt_rule_new(h);
			snprintf(comment, sizeof(comment), "Custom %s rule chain", words[i]);
			gorm_ipt_rule_comment(r, comment);
			gorm_ipt_rule_target(r, (std::string(words[i]) + "_rule").c_str());
			append(r, chains[i]);
		}
	if (d.flow_offloading) {
		r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_comment(r, "Traffic offloading");
		gorm_ipt_rule_extra(r, "-m conntrack --ctstate RELATED,ESTABLISHED");
		gorm_ipt_rule_target(r, "FLOWOFFLOAD");
		if (d.flow_offloading_hw)
			gorm_ipt_rule_arg(r, false, "--hw");
		append(r, "FORWARD");
	}
	for (const char *chain : chains) {
		r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_extra(r, "-m conntrack --ctstate RELATED,ESTABLISHED");
		gorm_ipt_rule_target(r, "ACCEPT");
		append(r, chain);
		if (d.drop_invalid) {
			r = gorm_ipt_rule_new(h);
			gorm_ipt_rule_extra(r, "-m conntrack --ctstate INVALID");
			gorm_ipt_rule_target(r, "DROP");
			append(r, chain);
		}
	}
	if (d.syn_flood) {
		gorm_proto p = tcp();
		r = gorm_ipt_rule_create(h, &p, nullptr, nullptr, nullptr, nullptr);
		gorm_ipt_rule_arg(r, false, "--syn");
		gorm_ipt_rule_limit(r, d.syn_flood_rate);
		gorm_ipt_rule_target(r, "RETURN");
		append(r, "syn_flood");
		r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_target(r, "DROP");
		append(r, "syn_flood");
		r = gorm_ipt_rule_create(h, &p, nullptr, nullptr, nullptr, nullptr);
		gorm_ipt_rule_arg(r, false, "--syn");
		gorm_ipt_rule_target(r, "syn_flood");
		append(r, "INPUT");
	}
	gorm_proto p = tcp();
	r = gorm_ipt_rule_create(h, &p, nullptr, nullptr, nullptr, nullptr);
	gorm_ipt_rule_target(r, "REJECT");
	gorm_ipt_rule_arg(r, false, "--reject-with",
	                  gorm_reject_code_name(d.tcp_reject_code, h->family));
	append(r, "reject");
	r = gorm_ipt_rule_new(h);
	gorm_ipt_rule_target(r, "REJECT");
	gorm_ipt_rule_arg(r, false, "--reject-with",
	                  gorm_reject_code_name(d.any_reject_code, h->family));
	append(r, "reject");
}

void gorm_tail_rules(gorm_ipt *h, gorm_defaults &d)
{
	if (h->table != GORM_TABLE_FILTER)
		return;
	const char *chains[] = {"INPUT", "OUTPUT", "FORWARD"};
	int policies[] = {d.policy_input, d.policy_output, d.policy_forward};
	for (int i = 0; i < 3; i++) {
		if (policies[i] != GORM_REJECT)
			continue;
		gorm_ipt_rule *r = gorm_ipt_rule_new(h);
		gorm_ipt_rule_target(r, "reject");
		append(r, chains[i]);
	}
}
