#include "dhcpv6.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <libsarn/md5.h>

#include <vector>

#include "client.h"
#include "options.h"
#include "ra.h"
#include "random.h"
#include "script.h"
#include "state.h"
#include "wire.h"

int64_t dhcpv6_t1, dhcpv6_t2, dhcpv6_t3;

namespace
{

struct candidate {
	bool has_noaddravail = false;
	bool wants_reconfigure = false;
	int16_t preference = 0;
	uint8_t duid_len = 0;
	uint8_t duid[DHCPV6_DUID_MAX] = {};
	in6_addr server_addr = {};
	uint32_t sol_max_rt = 120;
	uint32_t inf_max_rt = 120;
	std::vector<uint8_t> ia_na;
	std::vector<uint8_t> ia_pd;
};

using reply_handler = int (*)(int type, int rc, const uint8_t *opt, const uint8_t *end,
                              const in6_addr *from);
using finish_handler = int (*)();

int handle_reconfigure(int, int, const uint8_t *, const uint8_t *, const in6_addr *);
int handle_advert(int, int, const uint8_t *, const uint8_t *, const in6_addr *);
int handle_reply(int, int, const uint8_t *, const uint8_t *, const in6_addr *);
int handle_rebind_reply(int, int, const uint8_t *, const uint8_t *, const in6_addr *);
int commit_advert()
{
	return dhcpv6_promote_server_cand();
}

struct retx {
	bool delay;
	uint8_t init_timeo;
	uint32_t max_timeo;
	uint8_t max_rc;
	char name[8];
	reply_handler handler_reply;
	finish_handler handler_finish;
};

retx retx_table[DHCPV6_MSG_MAX] = {};

void init_table()
{
	retx_table[DHCPV6_MSG_UNKNOWN] = {false, 1, 120, 0, "<POLL>", handle_reconfigure, nullptr};
	retx_table[DHCPV6_MSG_SOLICIT] = {true, 1, 120, 0, "SOLICIT", handle_advert, commit_advert};
	retx_table[DHCPV6_MSG_REQUEST] = {true, 1, 30, 10, "REQUEST", handle_reply, nullptr};
	retx_table[DHCPV6_MSG_RENEW] = {false, 10, 600, 0, "RENEW", handle_reply, nullptr};
	retx_table[DHCPV6_MSG_REBIND] = {false, 10, 600, 0, "REBIND", handle_rebind_reply, nullptr};
	retx_table[DHCPV6_MSG_RELEASE] = {false, 1, 0, 5, "RELEASE", nullptr, nullptr};
	retx_table[DHCPV6_MSG_DECLINE] = {false, 1, 0, 5, "DECLINE", nullptr, nullptr};
	retx_table[DHCPV6_MSG_INFO_REQ] = {true, 1, 120, 0, "INFOREQ", handle_reply, nullptr};
}

int sock = -1;
int if_index;
unsigned client_options = DHCPV6_CLIENT_FQDN | DHCPV6_ACCEPT_RECONFIGURE;
int na_mode = IA_MODE_TRY, pd_mode = IA_MODE_NONE;
bool accept_reconfig;
uint8_t reconf_key[16];
bool have_reconf_key;
// Reconfigure messages must carry a replay counter above the last one seen
// (RFC 8415 20.3): the Reply carrying the key seeds it.
uint64_t replay_counter;
bool have_replay_counter;
in6_addr server_unicast;
int64_t last_reconf_step = -1;
std::vector<candidate> candidates;

const char *msg_name(int type)
{
	switch (type) {
	case 1:
		return "SOLICIT";
	case 2:
		return "ADVERTISE";
	case 3:
		return "REQUEST";
	case 5:
		return "RENEW";
	case 6:
		return "REBIND";
	case 7:
		return "REPLY";
	case 8:
		return "RELEASE";
	case 9:
		return "DECLINE";
	case 10:
		return "RECONFIGURE";
	case 11:
		return "INFORMATION REQUEST";
	default:
		return "UNKNOWN";
	}
}

int64_t rand_delay(int64_t t)
{
	return t * (random_int32() % 1000) / 10000;
}

uint64_t get64(const uint8_t *p)
{
	return static_cast<uint64_t>(get32(p)) << 32 | get32(p + 4);
}

bool put_option(std::vector<uint8_t> &b, uint16_t code, const void *data, size_t len)
{
	uint8_t h[4];
	put16(h, code);
	put16(h + 2, static_cast<uint16_t>(len));
	b.insert(b.end(), h, h + 4);
	if (len)
		b.insert(b.end(), static_cast<const uint8_t *>(data),
		         static_cast<const uint8_t *>(data) + len);
	return true;
}

void bit_set(in6_addr &a, unsigned bit, bool v)
{
	uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
	if (v)
		a.s6_addr[bit / 8] |= m;
	else
		a.s6_addr[bit / 8] &= static_cast<uint8_t>(~m);
}

bool bit_get(const uint8_t *p, unsigned bit)
{
	return p[bit / 8] & (0x80 >> (bit % 8));
}

void log_status(const char *scope, const uint8_t *data, size_t len)
{
	static const char *texts[] = {
	        "Success",     "Unspecified Failure", "No Address Available", "No Binding",
	        "Not On Link", "Use Multicast",       "No Prefix Available"};
	uint16_t code = get16(data);
	char msg[260] = "";
	if (len > 2) {
		size_t n = len - 2 > 256 ? 256 : len - 2;
		msg[0] = '(';
		for (size_t i = 0; i < n; ++i) {
			uint8_t c = data[2 + i];
			msg[1 + i] = (c < 32 || c > 126) ? '?' : static_cast<char>(c);
		}
		msg[1 + n] = ')';
		msg[2 + n] = 0;
	}
	syslog(LOG_WARNING, "Server returned %s status '%s %s'", scope,
	       code < 7 ? texts[code] : "Unknown", msg);
}

// Parses one IA_NA or IA_PD payload into its state; returns the number of
// entries merged.
int parse_ia(const uint8_t *ia, size_t len, bool pd)
{
	uint32_t iaid = get32(ia), t1 = get32(ia + 4), t2 = get32(ia + 8);
	if (t1 > t2)
		return 0;
	syslog(LOG_INFO, "%s %04x T1 %d T2 %d", pd ? "IA_PD" : "IA_NA", iaid, static_cast<int>(t1),
	       static_cast<int>(t2));
	int count = 0;
	const uint8_t *p = ia + 12, *end = ia + len;
	dhcpv6_option o;
	while (dhcpv6_next_option(p, end, &o)) {
		entry e = {};
		const uint8_t *sub;
		if (pd && o.code == DHCPV6_OPT_IA_PREFIX && o.len >= 25) {
			e.preferred = get32(o.data);
			e.valid = get32(o.data + 4);
			e.length = o.data[8];
			memcpy(&e.target, o.data + 9, 16);
			e.iaid = iaid;
			sub = o.data + 25;
		} else if (!pd && o.code == DHCPV6_OPT_IA_ADDR && o.len >= 24) {
			memcpy(&e.target, o.data, 16);
			e.preferred = get32(o.data + 16);
			e.valid = get32(o.data + 20);
			e.length = 128;
			e.iaid = 1;
			sub = o.data + 24;
		} else {
			continue;
		}
		if (e.preferred > e.valid)
			continue;
		e.t1 = t1 ? t1
		          : (e.preferred == LIFETIME_INFINITE ? LIFETIME_INFINITE
		                                              : e.preferred / 2);
		e.t2 = t2 ? t2
		          : (e.preferred == LIFETIME_INFINITE
		                     ? LIFETIME_INFINITE
		                     : static_cast<uint32_t>(e.preferred * 0.8));
		if (e.t1 > e.t2)
			e.t1 = e.t2;
		bool drop = false;
		if (pd) {
			dhcpv6_option x;
			for (const uint8_t *q = sub; dhcpv6_next_option(q, o.data + o.len, &x);) {
				if (x.code != DHCPV6_OPT_PD_EXCLUDE || x.len < 2)
					continue;
				unsigned exlen = x.data[0] > 64 ? 64 : x.data[0];
				unsigned bits = exlen > e.length ? exlen - e.length : 0;
				if (e.length < 32 || exlen <= e.length ||
				    (bits + 7) / 8 > x.len - 1u) {
					drop = true;
					break;
				}
				in6_addr ex = e.target;
				for (unsigned i = 0; i < bits; ++i)
					bit_set(ex, e.length + i, bit_get(x.data + 1, i));
				for (unsigned i = exlen; i < 128; ++i)
					bit_set(ex, i, false);
				e.router = ex;
				e.priority = static_cast<int16_t>(exlen);
			}
		}
		if (drop)
			continue;
		state_merge(pd ? STATE_IA_PD : STATE_IA_NA, e, nullptr, 0, 0);
		char buf[INET6_ADDRSTRLEN];
		inet_ntop(AF_INET6, &e.target, buf, sizeof(buf));
		if (pd)
			syslog(LOG_INFO, "%s/%d preferred %d valid %d", buf, e.length,
			       static_cast<int>(e.preferred), static_cast<int>(e.valid));
		else
			syslog(LOG_INFO, "%s preferred %d valid %d", buf,
			       static_cast<int>(e.preferred), static_cast<int>(e.valid));
		++count;
	}
	return count;
}

// The IA's first Status Code sub-option, or -1 when there is none.
int ia_status(const uint8_t *ia, size_t len, const uint8_t **sdata, size_t *slen)
{
	const uint8_t *p = ia + 12, *end = ia + len;
	dhcpv6_option o;
	while (dhcpv6_next_option(p, end, &o))
		if (o.code == DHCPV6_OPT_STATUS && o.len >= 2) {
			*sdata = o.data;
			*slen = o.len;
			return get16(o.data);
		}
	return -1;
}

bool mrt_value(const dhcpv6_option &o, uint32_t *out)
{
	if (o.len != 4)
		return false;
	uint32_t v = get32(o.data);
	if (v < DHCPV6_MAX_RT_MIN || v > DHCPV6_MAX_RT_MAX)
		return false;
	*out = v;
	return true;
}

void store_option(int s, const dhcpv6_option &o)
{
	state_add(s, o.data - 4, o.len + 4u);
}

int handle_advert(int type, int rc, const uint8_t *opt, const uint8_t *end, const in6_addr *)
{
	candidate c;
	bool have_na = false;
	int pd_len = 0;
	int server_pref = -1;
	state_clear(STATE_IA_NA);
	state_clear(STATE_IA_PD);
	dhcpv6_option o;
	for (const uint8_t *p = opt; dhcpv6_next_option(p, end, &o);) {
		if (o.code == DHCPV6_OPT_SERVERID && o.len <= DHCPV6_DUID_MAX) {
			memcpy(c.duid, o.data, o.len);
			c.duid_len = static_cast<uint8_t>(o.len);
		} else if (o.code == DHCPV6_OPT_PREF && o.len >= 1 && c.preference >= 0) {
			c.preference = o.data[0];
			server_pref = o.data[0];
		} else if (o.code == DHCPV6_OPT_UNICAST && o.len == 16 &&
		           !(client_options & DHCPV6_IGNORE_OPT_UNICAST)) {
			memcpy(&c.server_addr, o.data, 16);
		} else if (o.code == DHCPV6_OPT_RECONF_ACCEPT) {
			c.wants_reconfigure = true;
		} else if (o.code == DHCPV6_OPT_SOL_MAX_RT && o.len == 4) {
			mrt_value(o, &c.sol_max_rt);
		} else if (o.code == DHCPV6_OPT_INF_MAX_RT && o.len == 4) {
			mrt_value(o, &c.inf_max_rt);
		} else if ((o.code == DHCPV6_OPT_IA_NA && na_mode != IA_MODE_NONE) ||
		           (o.code == DHCPV6_OPT_IA_PD && pd_mode != IA_MODE_NONE)) {
			if (o.len < 12)
				continue;
			bool pd = o.code == DHCPV6_OPT_IA_PD;
			parse_ia(o.data, o.len, pd);
			dhcpv6_option s;
			for (const uint8_t *q = o.data + 12;
			     dhcpv6_next_option(q, o.data + o.len, &s);) {
				if (pd && s.code == DHCPV6_OPT_IA_PREFIX && s.len >= 25)
					pd_len = s.data[8];
				else if (!pd && s.code == DHCPV6_OPT_IA_ADDR && s.len >= 24)
					have_na = true;
			}
		}
	}
	if ((na_mode == IA_MODE_FORCE && !have_na) || (pd_mode == IA_MODE_FORCE && !pd_len)) {
		retx_table[DHCPV6_MSG_SOLICIT].max_timeo = c.sol_max_rt;
		retx_table[DHCPV6_MSG_INFO_REQ].max_timeo = c.inf_max_rt;
		state_clear(STATE_IA_NA);
		state_clear(STATE_IA_PD);
		return -1;
	}
	if (na_mode != IA_MODE_NONE && !have_na) {
		c.preference = static_cast<int16_t>(c.preference - 1000);
		c.has_noaddravail = true;
	}
	if (pd_mode != IA_MODE_NONE) {
		if (pd_len)
			c.preference = static_cast<int16_t>(c.preference + 2000 - (128 - pd_len));
		else
			c.preference = static_cast<int16_t>(c.preference - 2000);
	}
	if (c.duid_len) {
		size_t l;
		const uint8_t *d = state_get(STATE_IA_NA, &l);
		c.ia_na.assign(d, d + l);
		d = state_get(STATE_IA_PD, &l);
		c.ia_pd.assign(d, d + l);
		for (auto it = candidates.begin(); it != candidates.end(); ++it)
			if (it->duid_len == c.duid_len && !memcmp(it->duid, c.duid, c.duid_len)) {
				candidates.erase(it);
				break;
			}
		auto pos = candidates.begin();
		while (pos != candidates.end() && pos->preference >= c.preference)
			++pos;
		candidates.insert(pos, std::move(c));
	}
	state_clear(STATE_IA_NA);
	state_clear(STATE_IA_PD);
	(void)type;
	return (rc > 1 ||
	        (server_pref == 255 && !candidates.empty() && candidates.front().preference > 0))
	               ? 1
	               : -1;
}

void age_timers()
{
	int64_t now = now_sec();
	int64_t elapsed = last_reconf_step < 0 ? 0 : now - last_reconf_step;
	last_reconf_step = now;
	for (int64_t *t : {&dhcpv6_t1, &dhcpv6_t2, &dhcpv6_t3})
		if (*t != DHCPV6_INFINITE)
			*t = *t > elapsed ? *t - elapsed : 0;
}

int handle_reply(int type, int rc, const uint8_t *opt, const uint8_t *end, const in6_addr *from)
{
	state_age_all();
	if (!opt) {
		age_timers();
		return 1;
	}
	if (type == DHCPV6_MSG_REQUEST && !client_bound) {
		state_clear(STATE_IA_NA);
		state_clear(STATE_IA_PD);
	}
	size_t held = state_entry_count(STATE_IA_NA) + state_entry_count(STATE_IA_PD);
	static const int cleared[] = {
	        STATE_DNS,      STATE_SEARCH,   STATE_SNTP_IP,   STATE_NTP_IP,     STATE_NTP_FQDN,
	        STATE_SIP_IP,   STATE_SIP_FQDN, STATE_AFTR_NAME, STATE_CER,        STATE_S46_MAPT,
	        STATE_S46_MAPE, STATE_S46_LW,   STATE_PASSTHRU,  STATE_CUSTOM_OPTS};
	for (int s : cleared)
		state_clear(s);
	int ret = 1;
	int updated = 0;
	uint32_t refresh = 86400;
	dhcpv6_option o;
	for (const uint8_t *p = opt; dhcpv6_next_option(p, end, &o);) {
		bool passthru = true, custom = false;
		if (o.code == DHCPV6_OPT_IA_NA || o.code == DHCPV6_OPT_IA_PD) {
			bool pd = o.code == DHCPV6_OPT_IA_PD;
			if (o.len < 13) {
				custom = true;
			} else if ((pd ? pd_mode : na_mode) == IA_MODE_NONE ||
			           (!pd && get32(o.data) != 1)) {
				continue;
			} else {
				const uint8_t *sd;
				size_t sl;
				int code = ia_status(o.data, o.len, &sd, &sl);
				if (code > 0) {
					log_status(pd ? "IA_PD" : "IA_NA", sd, sl);
					if (code == DHCPV6_NOBINDING) {
						if ((type == DHCPV6_MSG_RENEW ||
						     type == DHCPV6_MSG_REBIND) &&
						    ret == 1) {
							int r = dhcpv6_request(DHCPV6_MSG_REQUEST);
							if (r > 0)
								return r;
						} else if (ret > 0) {
							return ret;
						}
					} else {
						ret = 0;
					}
					continue;
				}
				updated += parse_ia(o.data, o.len, pd);
			}
		} else if (o.code == DHCPV6_OPT_UNICAST) {
			if (o.len == 16) {
				if (!(client_options & DHCPV6_IGNORE_OPT_UNICAST))
					memcpy(&server_unicast, o.data, 16);
			} else {
				custom = true;
			}
		} else if (o.code == DHCPV6_OPT_STATUS) {
			if (o.len >= 2) {
				uint16_t code = get16(o.data);
				log_status("message", o.data, o.len);
				if (code == DHCPV6_UNSPEC_FAIL)
					ret = 0;
				else if (code == DHCPV6_USEMULTICAST &&
				         (type == DHCPV6_MSG_REQUEST || type == DHCPV6_MSG_RENEW ||
				          type == DHCPV6_MSG_RELEASE ||
				          type == DHCPV6_MSG_DECLINE)) {
					server_unicast = in6addr_any;
					ret = 0;
				} else if ((code == DHCPV6_NOADDRSAVAIL ||
				            code == DHCPV6_NOPREFIXAVAIL) &&
				           type == DHCPV6_MSG_REQUEST)
					ret = 0;
			} else {
				custom = true;
			}
		} else if (o.code == DHCPV6_OPT_DNS_SERVERS || o.code == DHCPV6_OPT_SNTP_SERVERS) {
			if (o.len % 16 == 0)
				state_add(o.code == DHCPV6_OPT_DNS_SERVERS ? STATE_DNS
				                                           : STATE_SNTP_IP,
				          o.data, o.len);
		} else if (o.code == DHCPV6_OPT_DNS_DOMAIN) {
			state_add(STATE_SEARCH, o.data, o.len);
		} else if (o.code == DHCPV6_OPT_NTP_SERVER) {
			dhcpv6_option s;
			for (const uint8_t *q = o.data;
			     dhcpv6_next_option(q, o.data + o.len, &s);) {
				if ((s.code == DHCPV6_NTP_SUBOPT_SRV_ADDR ||
				     s.code == DHCPV6_NTP_SUBOPT_MC_ADDR) &&
				    s.len == 16)
					state_add(STATE_NTP_IP, s.data, 16);
				else if (s.code == DHCPV6_NTP_SUBOPT_SRV_FQDN)
					state_add(STATE_NTP_FQDN, s.data, s.len);
			}
		} else if (o.code == DHCPV6_OPT_SIP_SERVER_A) {
			if (o.len == 16)
				state_add(STATE_SIP_IP, o.data, 16);
		} else if (o.code == DHCPV6_OPT_SIP_SERVER_D) {
			state_add(STATE_SIP_FQDN, o.data, o.len);
		} else if (o.code == DHCPV6_OPT_INFO_REFRESH) {
			if (o.len >= 4)
				refresh = get32(o.data);
			else
				custom = true;
		} else if (o.code == DHCPV6_OPT_AUTH && o.len == sizeof(dhcpv6_auth_reconfigure) &&
		           o.data[0] == 3 && o.data[1] == 1 && o.data[11] == 1) {
			memcpy(reconf_key, o.data + 12, 16);
			have_reconf_key = true;
			replay_counter = get64(o.data + 3);
			have_replay_counter = true;
		} else if (o.code == DHCPV6_OPT_AFTR_NAME) {
			size_t l;
			state_get(STATE_AFTR_NAME, &l);
			if (o.len >= 4) {
				if (!l)
					state_add(STATE_AFTR_NAME, o.data, o.len);
			} else {
				custom = true;
			}
		} else if (o.code == DHCPV6_OPT_SOL_MAX_RT || o.code == DHCPV6_OPT_INF_MAX_RT) {
			uint32_t v;
			if (mrt_value(o, &v))
				retx_table[o.code == DHCPV6_OPT_SOL_MAX_RT ? DHCPV6_MSG_SOLICIT
				                                           : DHCPV6_MSG_INFO_REQ]
				        .max_timeo = v;
			else
				custom = true;
		} else if (o.code == DHCPV6_OPT_S46_CONT_MAPT) {
			state_add(STATE_S46_MAPT, o.data, o.len);
		} else if (o.code == DHCPV6_OPT_S46_CONT_MAPE) {
			size_t l;
			state_get(STATE_S46_MAPE, &l);
			if (!l)
				state_add(STATE_S46_MAPE, o.data, o.len);
		} else if (o.code == DHCPV6_OPT_S46_CONT_LW) {
			state_add(STATE_S46_LW, o.data, o.len);
		} else {
			custom = true;
		}
		if (custom)
			store_option(STATE_CUSTOM_OPTS, o);
		const option_row *row = option_by_code(o.code);
		if (passthru && !(row && (row->flags & OPT_NO_PASSTHRU)))
			store_option(STATE_PASSTHRU, o);
	}
	if (ret != 1)
		return ret;

	if (type == DHCPV6_MSG_REQUEST || type == DHCPV6_MSG_RENEW || type == DHCPV6_MSG_REBIND) {
		dhcpv6_t1 = DHCPV6_INFINITE;
		dhcpv6_t2 = DHCPV6_INFINITE;
		dhcpv6_t3 = 0;
		size_t n = 0;
		for (int s : {STATE_IA_NA, STATE_IA_PD}) {
			size_t off = 0;
			entry e;
			while ((off = state_entry_next(s, off, &e, nullptr))) {
				++n;
				if (e.t1 < dhcpv6_t1)
					dhcpv6_t1 = e.t1;
				if (e.t2 < dhcpv6_t2)
					dhcpv6_t2 = e.t2;
				if (e.valid > dhcpv6_t3)
					dhcpv6_t3 = e.valid;
			}
		}
		syslog(LOG_INFO, "T1 %llds, T2 %llds, T3 %llds", static_cast<long long>(dhcpv6_t1),
		       static_cast<long long>(dhcpv6_t2), static_cast<long long>(dhcpv6_t3));
		if (!n)
			return 0;
		if (type == DHCPV6_MSG_REQUEST) {
			if (!client_bound)
				dhcpv6_clear_all_server_cand();
		}
		if (type == DHCPV6_MSG_REQUEST || type == DHCPV6_MSG_REBIND) {
			state_clear(STATE_SERVER_ADDR);
			state_add(STATE_SERVER_ADDR, from, 16);
		}
		if (((type == DHCPV6_MSG_RENEW && dhcpv6_t1 == 0) ||
		     (type == DHCPV6_MSG_REBIND && dhcpv6_t1 == 0 && dhcpv6_t2 == 0)) &&
		    static_cast<size_t>(updated) < held) {
			if (updated)
				script_call("updated", 0, false);
			return -1;
		}
	} else if (type == DHCPV6_MSG_INFO_REQ) {
		if (!client_bound)
			dhcpv6_clear_all_server_cand();
		dhcpv6_t1 = refresh;
	}
	return ret;
}

int handle_rebind_reply(int type, int rc, const uint8_t *opt, const uint8_t *end,
                        const in6_addr *from)
{
	handle_advert(type, rc, opt, end, from);
	if (dhcpv6_promote_server_cand() < 0)
		return -1;
	return handle_reply(type, rc, opt, end, from);
}

int handle_reconfigure(int, int rc, const uint8_t *opt, const uint8_t *end, const in6_addr *from)
{
	int msg = -1;
	dhcpv6_option o;
	for (const uint8_t *p = opt; dhcpv6_next_option(p, end, &o);)
		if (o.code == DHCPV6_OPT_RECONF_MESSAGE && o.len == 1) {
			switch (o.data[0]) {
			case DHCPV6_MSG_REBIND:
				if (dhcpv6_t2 != DHCPV6_INFINITE)
					dhcpv6_t2 = 0;
				[[fallthrough]];
			case DHCPV6_MSG_RENEW:
				if (dhcpv6_t1 != DHCPV6_INFINITE)
					dhcpv6_t1 = 0;
				[[fallthrough]];
			case DHCPV6_MSG_INFO_REQ:
				msg = o.data[0];
				syslog(LOG_NOTICE, "Need to respond with %s in reply to %s",
				       msg_name(msg), msg_name(DHCPV6_MSG_RECONF));
				break;
			}
		}
	handle_reply(DHCPV6_MSG_UNKNOWN, rc, nullptr, nullptr, from);
	return msg;
}

bool hmac_ok(const uint8_t *data, size_t len, const uint8_t *digest_at)
{
	uint8_t msg[1536];
	if (len > sizeof(msg))
		return false;
	memcpy(msg, data, len);
	memset(msg + (digest_at - data), 0, 16);
	uint8_t ipad[64] = {}, opad[64] = {};
	memcpy(ipad, reconf_key, 16);
	memcpy(opad, reconf_key, 16);
	for (int i = 0; i < 64; ++i) {
		ipad[i] ^= 0x36;
		opad[i] ^= 0x5c;
	}
	md5_ctx ctx;
	uint8_t inner[16], outer[16];
	md5_begin(&ctx);
	md5_hash(ipad, 64, &ctx);
	md5_hash(msg, len, &ctx);
	md5_end(inner, &ctx);
	md5_begin(&ctx);
	md5_hash(opad, 64, &ctx);
	md5_hash(inner, 16, &ctx);
	md5_end(outer, &ctx);
	uint8_t diff = 0;
	for (int i = 0; i < 16; ++i)
		diff |= static_cast<uint8_t>(outer[i] ^ digest_at[i]);
	return !diff;
}

bool response_is_valid(int type, const uint8_t xid[3], const uint8_t *data, size_t len,
                       const in6_addr *dst)
{
	if (len < 4 || memcmp(data + 1, xid, 3))
		return false;
	uint8_t mt = data[0];
	if (type == DHCPV6_MSG_SOLICIT) {
		if (mt != DHCPV6_MSG_ADVERT && mt != DHCPV6_MSG_REPLY)
			return false;
	} else if (type == DHCPV6_MSG_UNKNOWN) {
		if (mt != DHCPV6_MSG_RECONF || !accept_reconfig)
			return false;
	} else if (mt != DHCPV6_MSG_REPLY) {
		return false;
	}
	size_t cl, sl;
	const uint8_t *cid = state_get(STATE_CLIENT_ID, &cl);
	const uint8_t *sid = state_get(STATE_SERVER_ID, &sl);
	bool client_ok = false, server_ok = !sl, have_ia = false;
	int reconf_msg = -1;
	const uint8_t *digest = nullptr;
	uint64_t replay = 0;
	const uint8_t *p = data + 4, *end = data + len;
	dhcpv6_option o;
	while (p < end) {
		if (!dhcpv6_next_option(p, end, &o))
			return false;
		const uint8_t *whole = o.data - 4;
		if (o.code == DHCPV6_OPT_CLIENTID) {
			client_ok = cl == o.len + 4u && !memcmp(whole, cid, cl);
		} else if (o.code == DHCPV6_OPT_SERVERID) {
			if (sl)
				server_ok = sl == o.len + 4u && !memcmp(whole, sid, sl);
		} else if (o.code == DHCPV6_OPT_IA_NA || o.code == DHCPV6_OPT_IA_PD) {
			if (o.len < 12 || type == DHCPV6_MSG_INFO_REQ)
				return false;
			have_ia = true;
		} else if (o.code == DHCPV6_OPT_IA_ADDR || o.code == DHCPV6_OPT_IA_PREFIX ||
		           o.code == DHCPV6_OPT_PD_EXCLUDE) {
			return false;
		} else if (mt == DHCPV6_MSG_RECONF && o.code == DHCPV6_OPT_RECONF_MESSAGE &&
		           o.len == 1) {
			reconf_msg = o.data[0];
		} else if (mt == DHCPV6_MSG_RECONF && o.code == DHCPV6_OPT_AUTH && o.len == 28 &&
		           o.data[0] == 3 && o.data[1] == 1 && o.data[11] == 2) {
			digest = o.data + 12;
			replay = get64(o.data + 3);
		}
	}
	if (!client_ok || !server_ok)
		return false;
	if (mt == DHCPV6_MSG_RECONF) {
		if (reconf_msg != DHCPV6_MSG_RENEW && reconf_msg != DHCPV6_MSG_REBIND &&
		    !(reconf_msg == DHCPV6_MSG_INFO_REQ && !have_ia))
			return false;
		if (!digest || !have_reconf_key || !dst || IN6_IS_ADDR_MULTICAST(dst))
			return false;
		if (have_replay_counter && replay <= replay_counter)
			return false;
		if (!hmac_ok(data, len, digest))
			return false;
		replay_counter = replay;
		have_replay_counter = true;
	}
	return true;
}

int addr_scope(const in6_addr &a)
{
	if (IN6_IS_ADDR_LINKLOCAL(&a))
		return 1;
	if ((a.s6_addr[0] & 0xfe) == 0xfc)
		return 2;
	return 3;
}

// Whether the interface holds a usable address of the server's scope.
bool unicast_usable(const in6_addr &server)
{
	FILE *f = fopen("/proc/net/if_inet6", "re");
	if (!f)
		return false;
	char hex[33], name[IF_NAMESIZE + 1];
	unsigned idx, plen, scope, flags;
	bool ok = false;
	while (!ok &&
	       fscanf(f, "%32s %x %x %x %x %16s", hex, &idx, &plen, &scope, &flags, name) == 6) {
		if (static_cast<int>(idx) != if_index || (flags & (0x40 | 0x08 | 0x20)))
			continue;
		in6_addr a;
		if (hex_decode(hex, a.s6_addr, 16) != 16)
			continue;
		ok = addr_scope(a) == addr_scope(server);
	}
	fclose(f);
	return ok;
}

void send_message(int type, const uint8_t xid[3], uint16_t elapsed_cs)
{
	uint8_t buf[2048];
	size_t len = dhcpv6_build(type, xid, elapsed_cs, buf, sizeof(buf));
	sockaddr_in6 dst = {};
	dst.sin6_family = AF_INET6;
	dst.sin6_port = htons(DHCPV6_SERVER_PORT);
	inet_pton(AF_INET6, "ff02::1:2", &dst.sin6_addr);
	dst.sin6_scope_id = static_cast<uint32_t>(if_index);
	bool unicast_type = type == DHCPV6_MSG_REQUEST || type == DHCPV6_MSG_RENEW ||
	                    type == DHCPV6_MSG_RELEASE || type == DHCPV6_MSG_DECLINE;
	if (unicast_type && !IN6_IS_ADDR_UNSPECIFIED(&server_unicast) &&
	    unicast_usable(server_unicast)) {
		dst.sin6_addr = server_unicast;
		dst.sin6_scope_id = IN6_IS_ADDR_LINKLOCAL(&server_unicast)
		                            ? static_cast<uint32_t>(if_index)
		                            : 0;
	}
	if (sendto(sock, buf, len, 0, reinterpret_cast<sockaddr *>(&dst), sizeof(dst)) < 0) {
		char a[INET6_ADDRSTRLEN];
		inet_ntop(AF_INET6, &dst.sin6_addr, a, sizeof(a));
		syslog(LOG_ERR, "Failed to send %s message to %s (%s)", msg_name(type), a,
		       strerror(errno));
	}
}

} // namespace

size_t dhcpv6_pd_exclude_encode(const in6_addr &excluded, unsigned plen, unsigned exlen,
                                uint8_t *out)
{
	unsigned bits = exlen - plen;
	size_t bytes = (bits + 7) / 8;
	out[0] = static_cast<uint8_t>(exlen);
	memset(out + 1, 0, bytes);
	for (unsigned i = 0; i < bits; ++i)
		if (bit_get(excluded.s6_addr, plen + i))
			out[1 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
	return 1 + bytes;
}

size_t dhcpv6_build(int type, const uint8_t xid[3], uint16_t elapsed_cs, uint8_t *out, size_t size)
{
	std::vector<uint8_t> b;
	b.push_back(static_cast<uint8_t>(type));
	b.insert(b.end(), xid, xid + 3);
	uint8_t v[2];
	put16(v, elapsed_cs);
	put_option(b, DHCPV6_OPT_ELAPSED, v, 2);

	size_t l;
	const uint8_t *d = state_get(STATE_ORO, &l);
	std::vector<uint8_t> oro;
	for (size_t i = 0; i + 2 <= l; i += 2) {
		const option_row *r = option_by_code(get16(d + i));
		if (r) {
			if (!(r->flags & OPT_ORO))
				continue;
			if ((r->flags & OPT_ORO_SOLICIT) && type != DHCPV6_MSG_SOLICIT)
				continue;
			if ((r->flags & OPT_ORO_STATELESS) && type != DHCPV6_MSG_INFO_REQ)
				continue;
			if ((r->flags & OPT_ORO_STATEFUL) && type == DHCPV6_MSG_INFO_REQ)
				continue;
		}
		oro.insert(oro.end(), d + i, d + i + 2);
	}
	put_option(b, DHCPV6_OPT_ORO, oro.data(), oro.size());

	d = state_get(STATE_CLIENT_ID, &l);
	b.insert(b.end(), d, d + l);
	d = state_get(STATE_SERVER_ID, &l);
	b.insert(b.end(), d, d + l);
	d = state_get(STATE_OPTS, &l);
	b.insert(b.end(), d, d + l);
	if ((type == DHCPV6_MSG_SOLICIT || type == DHCPV6_MSG_REQUEST) &&
	    (client_options & DHCPV6_ACCEPT_RECONFIGURE))
		put_option(b, DHCPV6_OPT_RECONF_ACCEPT, nullptr, 0);
	if (client_options & DHCPV6_CLIENT_FQDN) {
		char host[256] = "";
		gethostname(host, sizeof(host) - 1);
		uint8_t fq[260];
		fq[0] = 0;
		int n = dn_compress_plain(host, fq + 1, sizeof(fq) - 1);
		if (n > 0)
			put_option(b, DHCPV6_OPT_FQDN, fq, static_cast<size_t>(n) + 1);
	}
	if (type != DHCPV6_MSG_INFO_REQ) {
		bool lifetimes = type == DHCPV6_MSG_REQUEST;
		if (na_mode != IA_MODE_NONE &&
		    (type == DHCPV6_MSG_SOLICIT || state_entry_count(STATE_IA_NA))) {
			std::vector<uint8_t> ia(12, 0);
			put32(ia.data(), 1);
			size_t off = 0;
			entry e;
			while ((off = state_entry_next(STATE_IA_NA, off, &e, nullptr))) {
				uint8_t a[24];
				memcpy(a, &e.target, 16);
				put32(a + 16, lifetimes ? e.preferred : 0);
				put32(a + 20, lifetimes ? e.valid : 0);
				put_option(ia, DHCPV6_OPT_IA_ADDR, a, sizeof(a));
			}
			put_option(b, DHCPV6_OPT_IA_NA, ia.data(), ia.size());
		}
		if (pd_mode != IA_MODE_NONE) {
			if (type == DHCPV6_MSG_SOLICIT) {
				state_clear(STATE_IA_PD);
				d = state_get(STATE_PREFIXES, &l);
				for (size_t i = 0; i + 6 <= l; i += 6) {
					std::vector<uint8_t> ia(12, 0);
					memcpy(ia.data(), d + i, 4);
					uint16_t want;
					memcpy(&want, d + i + 4, 2);
					if (want) {
						uint8_t px[25] = {};
						px[8] = static_cast<uint8_t>(want);
						put_option(ia, DHCPV6_OPT_IA_PREFIX, px,
						           sizeof(px));
					}
					put_option(b, DHCPV6_OPT_IA_PD, ia.data(), ia.size());
				}
			} else {
				std::vector<uint32_t> iaids;
				size_t off = 0;
				entry e;
				while ((off = state_entry_next(STATE_IA_PD, off, &e, nullptr))) {
					bool seen = false;
					for (uint32_t x : iaids)
						seen |= x == e.iaid;
					if (!seen)
						iaids.push_back(e.iaid);
				}
				for (uint32_t iaid : iaids) {
					std::vector<uint8_t> ia(12, 0);
					put32(ia.data(), iaid);
					off = 0;
					while ((off = state_entry_next(STATE_IA_PD, off, &e,
					                               nullptr))) {
						if (e.iaid != iaid)
							continue;
						std::vector<uint8_t> px(25, 0);
						put32(px.data(), lifetimes ? e.preferred : 0);
						put32(px.data() + 4, lifetimes ? e.valid : 0);
						px[8] = e.length;
						memcpy(px.data() + 9, &e.target, 16);
						if (e.priority > 0 && e.priority > e.length) {
							uint8_t ex[20];
							size_t n = dhcpv6_pd_exclude_encode(
							        e.router, e.length,
							        static_cast<unsigned>(e.priority),
							        ex);
							put_option(px, DHCPV6_OPT_PD_EXCLUDE, ex,
							           n);
						}
						put_option(ia, DHCPV6_OPT_IA_PREFIX, px.data(),
						           px.size());
					}
					put_option(b, DHCPV6_OPT_IA_PD, ia.data(), ia.size());
				}
			}
		}
	}
	size_t n = b.size() < size ? b.size() : size;
	memcpy(out, b.data(), n);
	return n;
}

int dhcpv6_receive(int type, const uint8_t xid[3], const uint8_t *data, size_t len,
                   const in6_addr *src, const in6_addr *dst, int rc)
{
	if (!response_is_valid(type, xid, data, len, dst))
		return -2;
	reply_handler h = retx_table[type].handler_reply;
	return h ? h(type, rc, data + 4, data + len, src) : -1;
}

void dhcpv6_test_reset(int na, int pd, bool accept)
{
	init_table();
	dhcpv6_set_ia_mode(na, pd);
	accept_reconfig = accept;
	candidates.clear();
	have_reconf_key = have_replay_counter = false;
	dhcpv6_t1 = dhcpv6_t2 = dhcpv6_t3 = 0;
}

int dhcpv6_init(const char *ifname, unsigned options, int sol_timeout)
{
	init_table();
	client_options = options;
	retx_table[DHCPV6_MSG_SOLICIT].max_timeo = static_cast<uint32_t>(sol_timeout);
	sock = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	if (sock < 0)
		return -1;
	ifreq ifr = {};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
	if (ioctl(sock, SIOCGIFINDEX, &ifr) < 0)
		goto fail;
	if_index = ifr.ifr_ifindex;

	{
		size_t l;
		state_get(STATE_CLIENT_ID, &l);
		if (!l) {
			uint8_t mac[6] = {};
			bool found = false;
			if (ioctl(sock, SIOCGIFHWADDR, &ifr) == 0) {
				memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
				found = memcmp(mac, "\0\0\0\0\0\0", 6);
			}
			if (!found) {
				// an interface without its own MAC (a tunnel, a PPP link) borrows
				// another's
				char buf[3200];
				ifconf ifc = {};
				ifc.ifc_len = sizeof(buf);
				ifc.ifc_buf = buf;
				if (ioctl(sock, SIOCGIFCONF, &ifc) == 0)
					for (ifreq *r = ifc.ifc_req;
					     !found &&
					     reinterpret_cast<char *>(r + 1) <= buf + ifc.ifc_len;
					     ++r) {
						ifreq q = {};
						memcpy(q.ifr_name, r->ifr_name, sizeof(q.ifr_name));
						if (ioctl(sock, SIOCGIFHWADDR, &q) == 0) {
							memcpy(mac, q.ifr_hwaddr.sa_data, 6);
							found = memcmp(mac, "\0\0\0\0\0\0", 6);
						}
					}
			}
			uint8_t duid[14] = {0, DHCPV6_OPT_CLIENTID, 0, 10, 0, 3, 0, 1};
			memcpy(duid + 8, mac, 6);
			state_add(STATE_CLIENT_ID, duid, sizeof(duid));
		}
	}
	{
		size_t l;
		state_get(STATE_ORO, &l);
		if (!(options & DHCPV6_STRICT_OPTIONS)) {
			static const uint16_t defaults[] = {21, 22, 23, 24, 31, 56,
			                                    64, 67, 94, 95, 96};
			for (uint16_t c : defaults) {
				uint8_t v[2];
				put16(v, c);
				state_add(STATE_ORO, v, 2);
			}
		}
		for (uint16_t c : {83, 82, 32}) {
			uint8_t v[2];
			put16(v, c);
			state_add(STATE_ORO, v, 2);
		}
	}
	{
		int val = 1;
		if (setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &val, sizeof(val)) < 0 ||
		    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &val, sizeof(val)) < 0 ||
		    setsockopt(sock, IPPROTO_IPV6, IPV6_RECVPKTINFO, &val, sizeof(val)) < 0 ||
		    setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, ifname,
		               static_cast<socklen_t>(strlen(ifname))) < 0)
			goto fail;
		sockaddr_in6 any = {};
		any.sin6_family = AF_INET6;
		any.sin6_port = htons(DHCPV6_CLIENT_PORT);
		if (bind(sock, reinterpret_cast<sockaddr *>(&any), sizeof(any)) < 0)
			goto fail;
	}
	return 0;
fail:
	int saved = errno;
	close(sock);
	sock = -1;
	errno = saved;
	return -1;
}

int dhcpv6_set_ia_mode(int na, int pd)
{
	na_mode = na;
	pd_mode = pd;
	if (na == IA_MODE_NONE && pd == IA_MODE_NONE)
		return DHCPV6_STATELESS;
	if (na == IA_MODE_FORCE || pd == IA_MODE_FORCE)
		return DHCPV6_STATEFUL;
	return DHCPV6_UNKNOWN;
}

void dhcpv6_clear_all_server_cand()
{
	candidates.clear();
}

int dhcpv6_promote_server_cand()
{
	state_clear(STATE_SERVER_ID);
	state_clear(STATE_IA_NA);
	state_clear(STATE_IA_PD);
	if (candidates.empty())
		return -1;
	candidate &c = candidates.front();
	if (c.has_noaddravail && na_mode == IA_MODE_TRY) {
		na_mode = IA_MODE_NONE;
		retx_table[DHCPV6_MSG_SOLICIT].max_timeo = c.sol_max_rt;
		retx_table[DHCPV6_MSG_INFO_REQ].max_timeo = c.inf_max_rt;
		return dhcpv6_request(DHCPV6_MSG_SOLICIT);
	}
	uint8_t h[4];
	put16(h, DHCPV6_OPT_SERVERID);
	put16(h + 2, c.duid_len);
	state_add(STATE_SERVER_ID, h, 4);
	state_add(STATE_SERVER_ID, c.duid, c.duid_len);
	accept_reconfig = c.wants_reconfigure;
	server_unicast = c.server_addr;
	state_add(STATE_IA_NA, c.ia_na.data(), c.ia_na.size());
	state_add(STATE_IA_PD, c.ia_pd.data(), c.ia_pd.size());
	retx_table[DHCPV6_MSG_SOLICIT].max_timeo = c.sol_max_rt;
	retx_table[DHCPV6_MSG_INFO_REQ].max_timeo = c.inf_max_rt;
	candidates.erase(candidates.begin());
	return (na_mode != IA_MODE_NONE || pd_mode != IA_MODE_NONE) ? 1 : 0;
}

int dhcpv6_request(int type)
{
	const retx &r = retx_table[type];
	if (r.delay) {
		int64_t ms = 500 + rand_delay(5000);
		timespec ts = {static_cast<time_t>(ms / 1000),
		               static_cast<long>(ms % 1000) * 1000000};
		while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
			;
	}
	int64_t timeout = DHCPV6_INFINITE;
	if (type == DHCPV6_MSG_UNKNOWN)
		timeout = dhcpv6_t1;
	else if (type == DHCPV6_MSG_RENEW)
		timeout = dhcpv6_t1 == DHCPV6_INFINITE
		                  ? DHCPV6_INFINITE
		                  : (dhcpv6_t2 > dhcpv6_t1 ? dhcpv6_t2 - dhcpv6_t1 : 0);
	else if (type == DHCPV6_MSG_REBIND)
		timeout = dhcpv6_t2 == DHCPV6_INFINITE
		                  ? DHCPV6_INFINITE
		                  : (dhcpv6_t3 > dhcpv6_t2 ? dhcpv6_t3 - dhcpv6_t2 : 0);
	if (timeout >= DHCPV6_INFINITE)
		timeout = DHCPV6_INFINITE;
	if (timeout == 0)
		return -1;
	syslog(LOG_NOTICE, "Starting %s transaction (timeout %llus, max rc %d)", r.name,
	       static_cast<unsigned long long>(timeout), r.max_rc);

	uint8_t xid[3] = {};
	if (type != DHCPV6_MSG_UNKNOWN)
		random_bytes(xid, 3);
	int64_t start = now_ms();
	int64_t rto = 0;
	int rc = 0, ret = -1;
	do {
		if (!rto) {
			int64_t d;
			do {
				d = rand_delay(r.init_timeo * 1000);
			} while (type == DHCPV6_MSG_SOLICIT && d <= 0);
			rto = r.init_timeo * 1000 + d;
		} else {
			rto = 2 * rto + rand_delay(rto);
		}
		if (r.max_timeo && rto >= r.max_timeo * 1000)
			rto = r.max_timeo * 1000 + rand_delay(r.max_timeo * 1000);

		int64_t round_start = now_ms();
		int64_t round_end = round_start + rto;
		if (timeout != DHCPV6_INFINITE && round_end > start + timeout * 1000)
			round_end = start + timeout * 1000;

		if (type != DHCPV6_MSG_UNKNOWN) {
			int64_t elapsed = round_start - start;
			if (type != DHCPV6_MSG_SOLICIT && type != DHCPV6_MSG_INFO_REQ)
				syslog(LOG_NOTICE, "Send %s message (elapsed %llums, rc %d)",
				       r.name, static_cast<unsigned long long>(elapsed), rc);
			int64_t cs = elapsed / 10;
			send_message(type, xid, static_cast<uint16_t>(cs > 65535 ? 65535 : cs));
			++rc;
		}

		for (int64_t now = now_ms(); now < round_end; now = now_ms()) {
			if (ra_handle_signals())
				return -1;
			int64_t left = round_end - now;
			timeval tv = {static_cast<time_t>(left / 1000),
			              static_cast<suseconds_t>((left % 1000) * 1000)};
			if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) < 0)
				syslog(LOG_ERR, "setsockopt SO_RCVTIMEO failed (%s)",
				       strerror(errno));
			// the router-advertisement and link sockets wake the wait as well,
			// also where the kernel does not signal them
			pollfd pfd[3] = {{sock, POLLIN, 0},
			                 {ra_icmp_fd(), POLLIN, 0},
			                 {ra_link_fd(), POLLIN, 0}};
			int pn =
			        poll(pfd, 3, static_cast<int>(left > INT32_MAX ? INT32_MAX : left));
			if (pn <= 0)
				continue;
			if ((pfd[1].revents | pfd[2].revents) & POLLIN)
				signal_io = 1;
			if (!(pfd[0].revents & POLLIN))
				continue;
			uint8_t buf[1536];
			sockaddr_in6 from;
			in6_pktinfo pi;
			bool found;
			ssize_t n = wire_recv(sock, buf, sizeof(buf), &from, IPPROTO_IPV6,
			                      IPV6_PKTINFO, &pi, sizeof(pi), &found);
			if (n < 0 || !found)
				continue;
			in6_addr dst = pi.ipi6_addr;
			if (!response_is_valid(type, xid, buf, static_cast<size_t>(n), &dst))
				continue;
			syslog(LOG_NOTICE, "Got a valid %s after %llums", msg_name(buf[0]),
			       static_cast<unsigned long long>(now_ms() - start));
			if (r.handler_reply) {
				ret = r.handler_reply(type, rc, buf + 4, buf + n, &from.sin6_addr);
				if (ret > 0)
					break;
			}
		}
		if (r.handler_finish)
			ret = r.handler_finish();
	} while (ret < 0 && (timeout == DHCPV6_INFINITE || now_ms() - start < timeout * 1000) &&
	         (!r.max_rc || rc < r.max_rc));
	return ret;
}

int dhcpv6_poll_reconfigure()
{
	int ret = dhcpv6_request(DHCPV6_MSG_UNKNOWN);
	if (ret == DHCPV6_MSG_RENEW || ret == DHCPV6_MSG_REBIND || ret == DHCPV6_MSG_INFO_REQ)
		ret = dhcpv6_request(ret);
	return ret;
}
