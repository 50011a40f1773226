#include "script.h"

#include <arpa/inet.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client.h"
#include "ra.h"
#include "state.h"
#include "wire.h"

namespace
{

const char *script_path = "/usr/sbin/pelkast-update";
const char *script_ifname = "";
volatile sig_atomic_t running_pid;
int64_t last_start;
char remembered[16];

void reap(int)
{
	int saved = errno;
	pid_t pid;
	while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0)
		if (pid == running_pid)
			running_pid = 0;
	errno = saved;
}

std::string addr_text(const void *a)
{
	char buf[INET6_ADDRSTRLEN];
	inet_ntop(AF_INET6, a, buf, sizeof(buf));
	return buf;
}

void join(std::string &out, const std::string &word)
{
	if (!out.empty())
		out += ' ';
	out += word;
}

std::string addresses(int s)
{
	size_t len;
	const uint8_t *d = state_get(s, &len);
	std::string out;
	for (size_t i = 0; i + 16 <= len; i += 16)
		join(out, addr_text(d + i));
	return out;
}

std::string names(int s)
{
	size_t len;
	const uint8_t *d = state_get(s, &len);
	std::string out;
	const uint8_t *end = d + len;
	for (const uint8_t *p = d; p < end;) {
		char buf[1100];
		int l = dn_expand_safe(d, end, p, buf, sizeof(buf));
		if (l <= 0)
			break;
		p += l;
		if (*buf)
			join(out, buf);
	}
	return out;
}

std::string hex(const uint8_t *d, size_t len)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < len; ++i) {
		out += digits[d[i] >> 4];
		out += digits[d[i] & 15];
	}
	return out;
}

std::string entries(int s, int kind)
{
	std::string out;
	entry e;
	const uint8_t *aux;
	size_t off = 0;
	char buf[512];
	while ((off = state_entry_next(s, off, &e, &aux))) {
		std::string t = addr_text(&e.target);
		switch (kind) {
		case 0: // addresses and SLAAC addresses
			snprintf(buf, sizeof(buf), "%s/%d,%u,%u", t.c_str(), e.length, e.preferred,
			         e.valid);
			break;
		case 1: { // delegated prefixes
			int n = snprintf(buf, sizeof(buf), "%s/%d,%u,%u", t.c_str(), e.length,
			                 e.preferred, e.valid);
			if (e.iaid != 1)
				n += snprintf(buf + n, sizeof(buf) - n, ",class=%08x", e.iaid);
			if (e.priority > 0)
				snprintf(buf + n, sizeof(buf) - n, ",excluded=%s/%d",
				         addr_text(&e.router).c_str(), e.priority);
			break;
		}
		case 2: { // routes
			std::string gw =
			        IN6_IS_ADDR_UNSPECIFIED(&e.router) ? "" : addr_text(&e.router);
			snprintf(buf, sizeof(buf), "%s/%d,%s,%u,%d", t.c_str(), e.length,
			         gw.c_str(), e.valid, e.priority);
			break;
		}
		case 3: // RDNSS
			snprintf(buf, sizeof(buf), "%s", t.c_str());
			break;
		default: // DNSSL: the name was made safe when it was expanded
			snprintf(buf, sizeof(buf), "%.*s",
			         static_cast<int>(
			                 strnlen(reinterpret_cast<const char *>(aux), e.auxlen)),
			         reinterpret_cast<const char *>(aux));
			break;
		}
		join(out, buf);
	}
	return out;
}

// Prefix bytes of `bits` length from `p` (bounded by `avail`), zero-padded.
bool prefix_text(const uint8_t *p, size_t avail, unsigned bits, std::string &out)
{
	size_t bytes = (bits + 7) / 8;
	if (bits > 128 || bytes > avail)
		return false;
	in6_addr a = {};
	memcpy(&a, p, bytes);
	out = addr_text(&a);
	return true;
}

void port_params(std::string &out, const uint8_t *p, const uint8_t *end)
{
	dhcpv6_option o;
	char buf[64];
	while (dhcpv6_next_option(p, end, &o))
		if (o.code == DHCPV6_OPT_S46_PORTPARAMS && o.len == 4) {
			snprintf(buf, sizeof(buf), "offset=%d,psidlen=%d,psid=%d,", o.data[0],
			         o.data[1], get16(o.data + 2));
			out += buf;
		}
}

} // namespace

std::string script_softwire_rules(const char *type, const uint8_t *data, size_t len)
{
	std::string out;
	const uint8_t *end = data + len;
	bool lw = !strcmp(type, "lw4o6");
	std::string brs, dmrs;
	dhcpv6_option o;
	char buf[256];
	for (const uint8_t *p = data; dhcpv6_next_option(p, end, &o);) {
		if (o.code == DHCPV6_OPT_S46_BR && o.len == 16) {
			brs += "br=" + addr_text(o.data) + ",";
		} else if (o.code == DHCPV6_OPT_S46_DMR && o.len >= 1) {
			std::string pfx;
			if (prefix_text(o.data + 1, o.len - 1u, o.data[0], pfx)) {
				snprintf(buf, sizeof(buf), "dmr=%s/%d,", pfx.c_str(), o.data[0]);
				dmrs += buf;
			}
		}
	}
	for (const uint8_t *p = data; dhcpv6_next_option(p, end, &o);) {
		std::string rule, v6;
		char v4[INET_ADDRSTRLEN];
		if (!lw && o.code == DHCPV6_OPT_S46_RULE && o.len >= 8) {
			unsigned p6len = o.data[7];
			size_t bytes = (p6len + 7) / 8;
			if (bytes > 16 || 8 + bytes > o.len ||
			    !prefix_text(o.data + 8, bytes, p6len, v6))
				continue;
			inet_ntop(AF_INET, o.data + 3, v4, sizeof(v4));
			if (o.data[0] & 1)
				rule += "fmr,";
			snprintf(buf, sizeof(buf),
			         "type=%s,ealen=%d,prefix4len=%d,prefix6len=%d,ipv4prefix=%s,"
			         "ipv6prefix=%s,",
			         type, o.data[1], o.data[2], p6len, v4, v6.c_str());
			rule += buf;
			port_params(rule, o.data + 8 + bytes, o.data + o.len);
		} else if (lw && o.code == DHCPV6_OPT_S46_V4V6BIND && o.len >= 5) {
			unsigned p6len = o.data[4];
			size_t bytes = (p6len + 7) / 8;
			if (bytes > 16 || 5 + bytes > o.len ||
			    !prefix_text(o.data + 5, bytes, p6len, v6))
				continue;
			inet_ntop(AF_INET, o.data, v4, sizeof(v4));
			snprintf(buf, sizeof(buf),
			         "type=%s,prefix4len=32,prefix6len=%d,ipv4prefix=%s,ipv6prefix=%s,",
			         type, p6len, v4, v6.c_str());
			rule += buf;
			port_params(rule, o.data + 5 + bytes, o.data + o.len);
		} else {
			continue;
		}
		rule += strcmp(type, "map-t") ? brs : dmrs;
		out += rule + " ";
	}
	return out;
}

void script_environment(void (*put)(const std::string &, void *), void *ctx)
{
	auto set = [&](const char *name, const std::string &v) {
		put(std::string(name) + "=" + v, ctx);
	};
	size_t len;
	const uint8_t *d;
	set("SERVER", addresses(STATE_SERVER_ADDR));
	set("RDNSS", addresses(STATE_DNS));
	set("SNTP_IP", addresses(STATE_SNTP_IP));
	set("NTP_IP", addresses(STATE_NTP_IP));
	set("NTP_FQDN", names(STATE_NTP_FQDN));
	set("SIP_IP", addresses(STATE_SIP_IP));
	set("DOMAINS", names(STATE_SEARCH));
	set("SIP_DOMAIN", names(STATE_SIP_FQDN));
	set("AFTR", names(STATE_AFTR_NAME));
	set("CER", addresses(STATE_CER));
	d = state_get(STATE_S46_MAPE, &len);
	if (len)
		set("MAPE", script_softwire_rules("map-e", d, len));
	d = state_get(STATE_S46_MAPT, &len);
	if (len)
		set("MAPT", script_softwire_rules("map-t", d, len));
	d = state_get(STATE_S46_LW, &len);
	if (len)
		set("LW4O6", script_softwire_rules("lw4o6", d, len));
	d = state_get(STATE_CUSTOM_OPTS, &len);
	dhcpv6_option o;
	for (const uint8_t *p = d; d && dhcpv6_next_option(p, d + len, &o);) {
		char name[32];
		snprintf(name, sizeof(name), "OPTION_%hu", o.code);
		set(name, hex(o.data, o.len));
	}
	if (client_bound) {
		set("PREFIXES", entries(STATE_IA_PD, 1));
		set("ADDRESSES", entries(STATE_IA_NA, 0));
	}
	set("RA_ADDRESSES", entries(STATE_RA_PREFIX, 0));
	set("RA_ROUTES", entries(STATE_RA_ROUTE, 2));
	set("RA_DNS", entries(STATE_RA_DNS, 3));
	set("RA_DOMAINS", entries(STATE_RA_SEARCH, 4));
	set("RA_HOPLIMIT", std::to_string(ra_get_hoplimit()));
	set("RA_MTU", std::to_string(ra_get_mtu()));
	set("RA_REACHABLE", std::to_string(ra_get_reachable()));
	set("RA_RETRANSMIT", std::to_string(ra_get_retransmit()));
	d = state_get(STATE_PASSTHRU, &len);
	set("PASSTHRU", hex(d, len));
}

void script_init(const char *path, const char *ifname)
{
	script_path = path;
	script_ifname = ifname;
	struct sigaction sa = {};
	sa.sa_handler = reap;
	sa.sa_flags = SA_NOCLDSTOP | SA_RESTART;
	sigaction(SIGCHLD, &sa, nullptr);
}

void script_call(const char *action, int delay, bool resume)
{
	// Every signal stays blocked from here until the child has its default
	// handlers: a stop request that reaches the child earlier would land in
	// our flag-only handler, and the run would go on to report late.
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);

	int64_t now = now_sec();
	bool alive = running_pid > 0;
	if (alive) {
		// the run is a process group: a command the script is still
		// running ends with it instead of writing after the next run
		kill(-running_pid, SIGTERM);
		delay -= static_cast<int>(now - last_start);
	}
	char act[16];
	snprintf(act, sizeof(act), "%s", (!resume && alive && remembered[0]) ? remembered : action);

	pid_t pid = fork();
	if (pid == 0) {
		for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGIO, SIGALRM, SIGCHLD})
			signal(sig, SIG_DFL);
		setpgid(0, 0);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		if (delay > 0) {
			sleep(static_cast<unsigned>(delay));
			state_age_all();
		}
		script_environment(
		        [](const std::string &kv, void *) { putenv(strdup(kv.c_str())); }, nullptr);
		execl(script_path, script_path, script_ifname, act, static_cast<char *>(nullptr));
		_exit(128);
	}
	if (pid > 0) {
		// set here too, so the group exists before a kill can name it
		setpgid(pid, pid);
		running_pid = pid;
		last_start = now;
	}
	if (resume)
		snprintf(remembered, sizeof(remembered), "%s", act);
	else
		remembered[0] = 0;
	sigprocmask(SIG_SETMASK, &old, nullptr);
}
