// The simulated switch's attributes and state file.
#include "model.h"

#include "switch_genl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

int get_enable_vlan(const sim_switch *sw, uint32_t, sim_value *v)
{
	v->i = sw->enable_vlan;
	return 0;
}

int set_enable_vlan(sim_switch *sw, uint32_t, const sim_value &v)
{
	sw->enable_vlan = v.i ? 1 : 0;
	return 0;
}

int set_reset(sim_switch *sw, uint32_t, const sim_value &)
{
	sim_reset(sw);
	return 0;
}

// Changes take effect as they are set; apply has nothing left to do.
int set_apply(sim_switch *, uint32_t, const sim_value &)
{
	return 0;
}

int get_vid(const sim_switch *sw, uint32_t i, sim_value *v)
{
	v->i = sw->vlan[i].vid;
	return 0;
}

int set_vid(sim_switch *sw, uint32_t i, const sim_value &v)
{
	if (v.i > 4094)
		return -EINVAL;
	sw->vlan[i].vid = v.i;
	return 0;
}

int get_ports(const sim_switch *sw, uint32_t i, sim_value *v)
{
	for (uint32_t p = 0; p < SIM_PORTS; p++)
		if (sw->vlan[i].members & (1u << p))
			v->ports.push_back({p, (sw->vlan[i].tagged & (1u << p)) != 0});
	return 0;
}

int set_ports(sim_switch *sw, uint32_t i, const sim_value &v)
{
	uint32_t members = 0, tagged = 0;
	for (const sim_member &m : v.ports) {
		if (m.id >= SIM_PORTS)
			return -EINVAL;
		members |= 1u << m.id;
		if (m.tagged)
			tagged |= 1u << m.id;
	}
	sw->vlan[i].members = members;
	sw->vlan[i].tagged = tagged;
	return 0;
}

int get_pvid(const sim_switch *sw, uint32_t i, sim_value *v)
{
	v->i = sw->port[i].pvid;
	return 0;
}

int set_pvid(sim_switch *sw, uint32_t i, const sim_value &v)
{
	if (v.i > 4094)
		return -EINVAL;
	sw->port[i].pvid = v.i;
	return 0;
}

int get_link(const sim_switch *sw, uint32_t i, sim_value *v)
{
	v->link = sw->port[i].link;
	return 0;
}

const sim_attr global_attrs[] = {
        {"enable_vlan", SWITCH_TYPE_INT, "Enable VLAN mode", get_enable_vlan, set_enable_vlan},
        {"reset", SWITCH_TYPE_NOVAL, "Reset the switch", nullptr, set_reset},
        {"apply", SWITCH_TYPE_NOVAL, "Activate changes in the hardware", nullptr, set_apply},
};

const sim_attr port_attrs[] = {
        {"pvid", SWITCH_TYPE_INT, "Primary VLAN ID", get_pvid, set_pvid},
        {"link", SWITCH_TYPE_LINK, "Get port link information", get_link, nullptr},
};

const sim_attr vlan_attrs[] = {
        {"vid", SWITCH_TYPE_INT, "VLAN ID (0-4094)", get_vid, set_vid},
        {"ports", SWITCH_TYPE_PORTS, "VLAN port mapping", get_ports, set_ports},
};

bool read_u32(std::istringstream &in, uint32_t limit, uint32_t *out)
{
	std::string w;
	if (!(in >> w) || w.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
	    w.size() > 9)
		return false;
	uint32_t v = std::strtoul(w.c_str(), nullptr, 10);
	if (v >= limit)
		return false;
	*out = v;
	return true;
}

void read_link(std::istringstream &in, sim_link *l)
{
	*l = sim_link{};
	std::string w;
	while (in >> w) {
		if (w == "up")
			l->up = true;
		else if (w == "full")
			l->duplex = true;
		else if (w == "auto")
			l->aneg = true;
		else if (w == "txflow")
			l->tx_flow = true;
		else if (w == "rxflow")
			l->rx_flow = true;
		else if (w == "eee100")
			l->eee100 = true;
		else if (w == "eee1000")
			l->eee1000 = true;
		else if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos &&
		         w.size() < 6)
			l->speed = std::strtoul(w.c_str(), nullptr, 10);
	}
}

} // namespace

const sim_attr_table sim_tables[3] = {
        {global_attrs, sizeof(global_attrs) / sizeof(global_attrs[0]), 1},
        {port_attrs, sizeof(port_attrs) / sizeof(port_attrs[0]), SIM_PORTS},
        {vlan_attrs, sizeof(vlan_attrs) / sizeof(vlan_attrs[0]), SIM_VLANS},
};

void sim_reset(sim_switch *sw)
{
	sim_link links[SIM_PORTS];
	for (uint32_t p = 0; p < SIM_PORTS; p++)
		links[p] = sw->port[p].link;
	*sw = sim_switch{};
	// a reset leaves the wires as they are
	for (uint32_t p = 0; p < SIM_PORTS; p++)
		sw->port[p].link = links[p];
	for (uint32_t v = 0; v < SIM_VLANS; v++)
		sw->vlan[v].vid = v;
}

void sim_hardware_links(sim_switch *sw)
{
	// the CPU port: GMII at 1000 Mbit/s full duplex; port 1: the LAN host
	sw->port[0].link = {true, true, false, true, true, false, false, 1000};
	sw->port[1].link = {true, true, true, false, false, false, false, 1000};
}

void sim_load(sim_switch *sw, const std::string &path)
{
	sim_reset(sw);
	sim_hardware_links(sw);
	std::ifstream f(path);
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string kind, key;
		uint32_t index = 0;
		if (!(in >> kind))
			continue;
		if (kind == "global") {
			uint32_t v;
			if (in >> key && key == "enable_vlan" && read_u32(in, 2, &v))
				sw->enable_vlan = v;
		} else if (kind == "port" && read_u32(in, SIM_PORTS, &index) && in >> key) {
			if (key == "pvid")
				read_u32(in, 4095, &sw->port[index].pvid);
			else if (key == "link")
				read_link(in, &sw->port[index].link);
		} else if (kind == "vlan" && read_u32(in, SIM_VLANS, &index) && in >> key) {
			if (key == "vid") {
				read_u32(in, 4095, &sw->vlan[index].vid);
			} else if (key == "ports") {
				sim_vlan &v = sw->vlan[index];
				v.members = v.tagged = 0;
				std::string w;
				while (in >> w) {
					bool t = w.back() == 't';
					if (t)
						w.pop_back();
					std::istringstream one(w);
					uint32_t p;
					if (!read_u32(one, SIM_PORTS, &p))
						continue;
					v.members |= 1u << p;
					if (t)
						v.tagged |= 1u << p;
				}
			}
		}
	}
}

int sim_save(const sim_switch &sw, const std::string &path)
{
	std::ostringstream out;
	out << "global enable_vlan " << sw.enable_vlan << "\n";
	for (uint32_t p = 0; p < SIM_PORTS; p++) {
		const sim_link &l = sw.port[p].link;
		out << "port " << p << " pvid " << sw.port[p].pvid << "\n";
		out << "port " << p << " link " << (l.up ? "up" : "down");
		if (l.speed)
			out << " " << l.speed;
		out << (l.duplex ? " full" : " half") << (l.aneg ? " auto" : "")
		    << (l.tx_flow ? " txflow" : "") << (l.rx_flow ? " rxflow" : "")
		    << (l.eee100 ? " eee100" : "") << (l.eee1000 ? " eee1000" : "") << "\n";
	}
	for (uint32_t v = 0; v < SIM_VLANS; v++) {
		out << "vlan " << v << " vid " << sw.vlan[v].vid << "\n";
		out << "vlan " << v << " ports";
		for (uint32_t p = 0; p < SIM_PORTS; p++)
			if (sw.vlan[v].members & (1u << p))
				out << " " << p << ((sw.vlan[v].tagged & (1u << p)) ? "t" : "");
		out << "\n";
	}
	// written beside and renamed, so a reader never sees half a file
	std::string tmp = path + ".new";
	FILE *f = fopen(tmp.c_str(), "w");
	if (!f)
		return -errno;
	std::string s = out.str();
	bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();
	ok = fclose(f) == 0 && ok;
	if (!ok || rename(tmp.c_str(), path.c_str()) < 0) {
		unlink(tmp.c_str());
		return -EIO;
	}
	return 0;
}
