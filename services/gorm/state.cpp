#include "state.h"

#include "loader.h"
#include "output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdalk/dalk.h>
#include <sys/stat.h>

const char *gorm_flag_name(int flag)
{
	static const char *const names[] = {
	        "filter", "nat",        "mangle",  "raw",    "IPv4", "IPv6", "ACCEPT",
	        "REJECT", "DROP",       "NOTRACK", "HELPER", "MARK", "DSCP", "DNAT",
	        "SNAT",   "MASQUERADE", "ACCEPT",  "REJECT", "DROP",
	};
	return flag >= 0 && flag < int(sizeof(names) / sizeof(names[0])) ? names[flag] : "";
}

template <typename T> static void delete_all(const std::vector<T *> &list)
{
	for (T *p : list)
		delete p;
}

gorm_state::~gorm_state()
{
	delete_all(zones);
	delete_all(rules);
	delete_all(redirects);
	delete_all(nats);
	delete_all(forwardings);
	delete_all(ipsets);
	delete_all(includes);
	delete_all(helpers);
	if (ctx)
		dalk_free_context(ctx);
}

bool gorm_find_tool(const char *name, std::string &path)
{
	struct stat st;
	if (!stat(name, &st) && S_ISREG(st.st_mode)) {
		path = name;
		return true;
	}
	const char *env = getenv("PATH");
	if (!env)
		env = "/bin:/usr/bin:/sbin:/usr/sbin";
	for (const char *p = env;;) {
		const char *end = strchr(p, ':');
		int len = end ? int(end - p) : int(strlen(p));
		char buf[4096];
		if (snprintf(buf, sizeof(buf), "%.*s/%s", len, p, name) < int(sizeof(buf)) &&
		    !stat(buf, &st) && S_ISREG(st.st_mode)) {
			path = buf;
			return true;
		}
		if (!end)
			return false;
		p = end + 1;
	}
}

bool gorm_find_ipset_tool()
{
	std::string path;
	return gorm_find_tool("ipset", path);
}

namespace
{

void run_loaders(gorm_state *s, dalk_package *helpers, const gorm_bus_data &bus)
{
	std::vector<gorm_bus_entry> entries = gorm_bus_entries(bus);
	gorm_load_ctx c{s, s->package, helpers, &entries};
	s->interfaces = bus.interfaces;
	s->services = bus.services;
	gorm_parse_interfaces = bus.interfaces;
	gorm_parse_statefile = s->statefile;
	gorm_load_defaults(c);
	gorm_load_helpers(c);
	gorm_load_ipsets(c);
	gorm_load_zones(c);
	gorm_load_rules(c);
	gorm_load_redirects(c);
	gorm_load_nats(c);
	gorm_load_forwardings(c);
	gorm_load_includes(c);
	gorm_parse_statefile = false;
}

dalk_package *import_file(dalk_context *ctx, const char *path, const char *name)
{
	FILE *f = fopen(path, "r");
	if (!f)
		return nullptr;
	dalk_package *p = nullptr;
	if (dalk_import(ctx, f, name, &p, false))
		p = nullptr;
	fclose(f);
	return p;
}

} // namespace

gorm_state *gorm_load_config(const gorm_bus_data &bus, bool disable_ipsets)
{
	auto *s = new gorm_state;
	s->ctx = dalk_alloc_context();
	if (!s->ctx)
		gorm_error("Out of memory");
	if (dalk_load(s->ctx, "firewall", &s->package)) {
		dalk_perror(s->ctx, nullptr);
		gorm_error("Failed to load /etc/config/firewall");
	}
	s->disable_ipsets = disable_ipsets;
	if (!s->disable_ipsets && !gorm_find_ipset_tool()) {
		gorm_warn("Unable to locate ipset utility, disabling ipset support");
		s->disable_ipsets = true;
	}
	dalk_package *helpers = import_file(s->ctx, GORM_HELPERS_FILE, "gorm_ct_helpers");
	run_loaders(s, helpers, bus);
	return s;
}

gorm_state *gorm_load_run_model(const gorm_bus_data &bus, bool disable_ipsets)
{
	auto *s = new gorm_state;
	s->ctx = dalk_alloc_context();
	if (!s->ctx)
		gorm_error("Out of memory");
	s->package = import_file(s->ctx, GORM_STATE_FILE, "gorm_state");
	if (!s->package) {
		delete s;
		return nullptr;
	}
	s->statefile = true;
	s->disable_ipsets = disable_ipsets;
	dalk_package *helpers = import_file(s->ctx, GORM_HELPERS_FILE, "gorm_ct_helpers");
	run_loaders(s, helpers, bus);
	return s;
}
