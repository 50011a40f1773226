#include "state_file.h"

#include "output.h"
#include "state.h"
#include "values.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <libdalk/dalk.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct writer {
	dalk_context *ctx;
	dalk_package *p;
	dalk_section *s = nullptr;

	void section(const char *type)
	{
		dalk_add_section(ctx, p, type, &s);
	}
	dalk_ptr at(const char *option, const std::string &value) const
	{
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.s = s;
		ptr.option = option;
		ptr.value = value.c_str();
		return ptr;
	}
	void set(const char *option, const std::string &value)
	{
		dalk_ptr ptr = at(option, value);
		dalk_set(ctx, &ptr);
	}
	void add(const char *option, const std::string &value)
	{
		dalk_ptr ptr = at(option, value);
		dalk_add_list(ctx, &ptr);
	}
};

std::string hex(uint32_t v)
{
	char buf[16];
	snprintf(buf, sizeof(buf), "0x%x", v);
	return buf;
}

const char *policy(int p)
{
	return p ? gorm_flag_name(p) : "DROP";
}

std::string subnet_text(const gorm_address &a)
{
	std::string t = a.invert ? "!" : "";
	t += gorm_address_text(a.family, a.addr);
	t += a.range ? "-" : "/";
	t += gorm_address_text(a.family, a.mask);
	return t;
}

void write_zone(writer &w, gorm_zone *z, ifaddrs *addrs)
{
	w.section("zone");
	w.set("name", z->name);
	w.set("input", policy(z->policy_input));
	w.set("output", policy(z->policy_output));
	w.set("forward", policy(z->policy_forward));
	w.set("masq", z->masq ? "1" : "0");
	w.set("mtu_fix", z->mtu_fix ? "1" : "0");
	w.set("custom_chains", z->custom_chains ? "1" : "0");
	bool v4 = z->flags[0] & 0xf, v6 = z->flags[1] & 0xf;
	if (v4 && !v6)
		w.set("family", "IPv4");
	else if (v6 && !v4)
		w.set("family", "IPv6");
	for (const gorm_device &d : z->devices) {
		std::string t = d.invert ? "!" : "";
		t += d.network.empty() ? d.name : d.name + "@" + d.network;
		w.add("device", t.substr(0, 45));
	}
	for (const gorm_address &a : z->subnets)
		if (a.set)
			w.add("subnet", subnet_text(a));
	for (ifaddrs *i = addrs; i; i = i->ifa_next) {
		if (!i->ifa_addr ||
		    (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
			continue;
		if (!gorm_zone_has_device(z, i->ifa_name))
			continue;
		if (i->ifa_addr->sa_family == AF_INET) {
			uint8_t a[16] = {};
			memcpy(a, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, 4);
			w.add("__addrs", gorm_address_text(GORM_FAMILY_V4, a));
		} else {
			auto *a = reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr.s6_addr;
			w.add("__addrs", gorm_address_text(GORM_FAMILY_V6, a));
		}
	}
	if (!z->extra_src.empty())
		w.set("extra_src", z->extra_src);
	if (!z->extra_dest.empty())
		w.set("extra_dest", z->extra_dest);
	w.set("__flags_v4", hex(z->flags[0]));
	w.set("__flags_v6", hex(z->flags[1]));
}

void write_ipset(writer &w, gorm_ipset *s)
{
	static const char *const methods[] = {"", "bitmap", "hash", "list"};
	static const char *const types[] = {"", "ip", "port", "mac", "net", "set"};
	w.section("ipset");
	w.set("name", s->name);
	w.set("family", s->family == GORM_FAMILY_V6 ? "ipv6" : "ipv4");
	if (s->method > 0 && s->method < 4)
		w.set("storage", methods[s->method]);
	for (const gorm_ipset_type &t : s->match)
		if (t.type > 0 && t.type < 6)
			w.add("match",
			      std::string(t.dir == 2 ? "dst" : "src") + "_" + types[t.type]);
	if (s->iprange.set) {
		std::string r = gorm_address_text(s->iprange.family, s->iprange.addr);
		w.set("iprange", r + (s->iprange.range ? "-" : "/") +
		                         gorm_address_text(s->iprange.family, s->iprange.mask));
	}
	if (s->portrange.set)
		w.set("portrange",
		      std::to_string(s->portrange.min) + "-" + std::to_string(s->portrange.max));
}

} // namespace

void gorm_write_state_file(gorm_state *m)
{
	const gorm_defaults &d = m->defaults;
	if (!(d.flags[0] & gorm_bit(GORM_IPV4)) && !(d.flags[1] & gorm_bit(GORM_IPV6))) {
		unlink(GORM_STATE_FILE);
		return;
	}
	// Written beside the file and renamed over it, so that a run killed
	// while writing leaves the previous state whole.
	char tmp[] = GORM_STATE_FILE ".XXXXXX";
	int fd = mkstemp(tmp);
	FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
	if (!f) {
		gorm_warn("Cannot create state %s: %s", GORM_STATE_FILE, strerror(errno));
		if (fd >= 0) {
			close(fd);
			unlink(tmp);
		}
		return;
	}
	fchmod(fd, 0644);
	ifaddrs *addrs = nullptr;
	if (getifaddrs(&addrs) < 0) {
		gorm_warn("Cannot get interface addresses: %s", strerror(errno));
		addrs = nullptr;
	}
	dalk_context *ctx = dalk_alloc_context();
	char empty[] = "\n";
	FILE *in = fmemopen(empty, 1, "r");
	dalk_package *p = nullptr;
	if (!ctx || !in || dalk_import(ctx, in, "gorm_state", &p, true) || !p) {
		if (in)
			fclose(in);
		if (ctx)
			dalk_free_context(ctx);
		if (addrs)
			freeifaddrs(addrs);
		fclose(f);
		unlink(tmp);
		gorm_error("Out of memory");
	}
	fclose(in);
	writer w{ctx, p};
	w.section("defaults");
	w.set("input", policy(d.policy_input));
	w.set("output", policy(d.policy_output));
	w.set("forward", policy(d.policy_forward));
	w.set("__flags_v4", hex(d.flags[0]));
	w.set("__flags_v6", hex(d.flags[1]));
	for (gorm_zone *z : m->zones)
		if ((z->flags[0] | z->flags[1]) & 0xf)
			write_zone(w, z, addrs);
	for (gorm_ipset *s : m->ipsets)
		if (s->external.empty())
			write_ipset(w, s);
	dalk_export(ctx, f, p, true);
	bool ok = !fflush(f) && !fsync(fileno(f));
	ok = !fclose(f) && ok;
	if (!ok || rename(tmp, GORM_STATE_FILE) < 0) {
		gorm_warn("Cannot create state %s: %s", GORM_STATE_FILE, strerror(errno));
		unlink(tmp);
	}
	dalk_free_context(ctx);
	if (addrs)
		freeifaddrs(addrs);
}
