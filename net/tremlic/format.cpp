// Output formats of tremlic.
#include "format.h"

#include "switch_genl.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

const char *speed_text(uint32_t speed)
{
	switch (speed) {
	case 10:
		return "10baseT";
	case 100:
		return "100baseT";
	case 1000:
		return "1000baseT";
	default:
		return "unknown";
	}
}

std::string link_text(uint32_t port, const link_state &l)
{
	char buf[160];
	if (!l.up)
		snprintf(buf, sizeof(buf), "port:%u link:down", port);
	else
		snprintf(buf, sizeof(buf), "port:%u link:up speed:%s %s-duplex %s%s%s%s%s", port,
		         speed_text(l.speed), l.duplex ? "full" : "half",
		         l.tx_flow ? "txflow " : "", l.rx_flow ? "rxflow " : "",
		         l.eee100 ? "eee100 " : "", l.eee1000 ? "eee1000 " : "",
		         l.aneg ? "auto" : "");
	return buf;
}

bool parse_u32(const char *s, uint32_t *out)
{
	if (!*s)
		return false;
	char *end;
	errno = 0;
	unsigned long v = strtoul(s, &end, 0);
	if (*end || errno || v > UINT32_MAX || *s == '-')
		return false;
	*out = v;
	return true;
}

// "0t 1 2": member ports, t marking tagged ones.
bool parse_ports(const char *text, std::vector<port_member> *out)
{
	std::string s(text);
	size_t i = 0;
	while (i < s.size()) {
		while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
			i++;
		size_t j = i;
		while (j < s.size() && s[j] != ' ' && s[j] != '\t')
			j++;
		if (j == i)
			break;
		std::string w = s.substr(i, j - i);
		port_member p;
		if (w.back() == 't') {
			p.tagged = true;
			w.pop_back();
		}
		if (w.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
		    !parse_u32(w.c_str(), &p.id))
			return false;
		out->push_back(p);
		i = j;
	}
	return true;
}

void print_attr_list(FILE *f, const char *title, const std::vector<switch_attr_desc> &list)
{
	fprintf(f, "     --%s\n", title);
	int n = 1;
	for (const switch_attr_desc &d : list)
		fprintf(f, "\tAttribute %d (%s): %s (%s)\n", n++, switch_type_name(d.type),
		        d.name.c_str(), d.description.c_str());
}

// Every readable attribute of one scope as indented "name: value" lines.
void show_attrs(switch_conn *c, const switch_info &info, switch_scope scope, uint32_t index,
                const std::vector<switch_attr_desc> &list, std::string *out)
{
	for (const switch_attr_desc &d : list) {
		if (d.type == SWITCH_TYPE_NOVAL)
			continue;
		switch_value v;
		if (switch_get(c, info.id, scope, index, d, &v) < 0)
			continue;
		*out += "\t" + d.name + ": " + value_text(index, v) + "\n";
	}
}

// Only VLANs with member ports are shown.
bool vlan_in_use(switch_conn *c, const switch_info &info, uint32_t vlan,
                 const std::vector<switch_attr_desc> &list)
{
	for (const switch_attr_desc &d : list) {
		if (d.type != SWITCH_TYPE_PORTS)
			continue;
		switch_value v;
		if (switch_get(c, info.id, SCOPE_VLAN, vlan, d, &v) == 0 && !v.ports.empty())
			return true;
	}
	return false;
}

} // namespace

std::string value_text(uint32_t port, const switch_value &v)
{
	switch (v.type) {
	case SWITCH_TYPE_INT:
		return std::to_string(v.i);
	case SWITCH_TYPE_STRING:
		return v.s;
	case SWITCH_TYPE_PORTS: {
		std::string s;
		for (const port_member &p : v.ports) {
			if (!s.empty())
				s += ' ';
			s += std::to_string(p.id);
			if (p.tagged)
				s += 't';
		}
		return s;
	}
	case SWITCH_TYPE_LINK:
		return link_text(port, v.link);
	default:
		return "";
	}
}

bool value_parse(uint32_t type, const char *text, switch_value *out)
{
	out->type = type;
	switch (type) {
	case SWITCH_TYPE_INT:
		return text && parse_u32(text, &out->i);
	case SWITCH_TYPE_STRING:
		if (!text)
			return false;
		out->s = text;
		return true;
	case SWITCH_TYPE_PORTS:
		return parse_ports(text ? text : "", &out->ports);
	case SWITCH_TYPE_NOVAL:
		return true;
	default:
		return false;
	}
}

int print_help(FILE *f, switch_conn *c, const switch_info &info)
{
	std::vector<switch_attr_desc> global, vlan, port;
	int r = switch_list_attrs(c, info.id, SCOPE_GLOBAL, &global);
	if (!r)
		r = switch_list_attrs(c, info.id, SCOPE_VLAN, &vlan);
	if (!r)
		r = switch_list_attrs(c, info.id, SCOPE_PORT, &port);
	if (r)
		return r;
	fprintf(f, "%s: %s(%s), ports: %d (cpu @ %d), vlans: %d\n", info.dev_name.c_str(),
	        info.driver.c_str(), info.title.c_str(), int(info.ports), int(info.cpu_port),
	        int(info.vlans));
	print_attr_list(f, "switch", global);
	print_attr_list(f, "vlan", vlan);
	print_attr_list(f, "port", port);
	return 0;
}

int print_show(FILE *f, switch_conn *c, const switch_info &info)
{
	std::vector<switch_attr_desc> global, vlan, port;
	int r = switch_list_attrs(c, info.id, SCOPE_GLOBAL, &global);
	if (!r)
		r = switch_list_attrs(c, info.id, SCOPE_VLAN, &vlan);
	if (!r)
		r = switch_list_attrs(c, info.id, SCOPE_PORT, &port);
	if (r)
		return r;
	// built first so that a switch that stops answering prints nothing
	std::string out = "Global attributes:\n";
	show_attrs(c, info, SCOPE_GLOBAL, 0, global, &out);
	for (uint32_t p = 0; p < info.ports; p++) {
		out += "Port " + std::to_string(p) + ":\n";
		show_attrs(c, info, SCOPE_PORT, p, port, &out);
	}
	for (uint32_t v = 0; v < info.vlans; v++) {
		if (!vlan_in_use(c, info, v, vlan))
			continue;
		out += "VLAN " + std::to_string(v) + ":\n";
		show_attrs(c, info, SCOPE_VLAN, v, vlan, &out);
	}
	fputs(out.c_str(), f);
	return 0;
}
