#include "values.h"

#include "iface_list.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

int gorm_prefix_match(const char *text, const char *const *keywords, int n)
{
	size_t len = strlen(text);
	if (!len)
		return -1;
	for (int i = 0; i < n; i++)
		if (strlen(keywords[i]) >= len && !strncasecmp(keywords[i], text, len))
			return i;
	return -1;
}

namespace
{

// A leading "!" (blanks after it skipped) sets invert.
const char *negation(const char *s, bool &invert)
{
	invert = false;
	if (*s == '!') {
		invert = true;
		s++;
		while (isspace((unsigned char)*s))
			s++;
	}
	return s;
}

bool parse_number(const char *s, int base, long long lo, long long hi, long long &out)
{
	if (!*s || isspace((unsigned char)*s))
		return false;
	char *end;
	errno = 0;
	long long v = strtoll(s, &end, base);
	if (errno || *end || v < lo || v > hi)
		return false;
	out = v;
	return true;
}

bool parse_uint32(const char *s, uint32_t &out)
{
	if (!*s || *s == '-' || isspace((unsigned char)*s))
		return false;
	char *end;
	errno = 0;
	unsigned long long v = strtoull(s, &end, 0);
	if (errno || *end || v > UINT32_MAX)
		return false;
	out = uint32_t(v);
	return true;
}

void prefix_mask(int family, int bits, uint8_t *mask)
{
	int total = family == GORM_FAMILY_V6 ? 128 : 32;
	bool complement = bits < 0;
	if (complement)
		bits = -bits;
	memset(mask, 0, 16);
	for (int i = 0; i < total; i++) {
		bool one = i < bits;
		if (complement)
			one = !one;
		if (one)
			mask[i / 8] |= uint8_t(0x80 >> (i % 8));
	}
}

bool parse_plain_address(const char *s, int &family, uint8_t *out)
{
	memset(out, 0, 16);
	if (inet_pton(AF_INET6, s, out) == 1) {
		family = GORM_FAMILY_V6;
		return true;
	}
	if (inet_pton(AF_INET, s, out) == 1) {
		family = GORM_FAMILY_V4;
		return true;
	}
	return false;
}

} // namespace

bool gorm_parse_bool(const char *s, bool &out)
{
	out = !strcmp(s, "true") || !strcmp(s, "yes") || !strcmp(s, "1");
	return true;
}

bool gorm_parse_int(const char *s, int &out)
{
	long long v;
	// Automatic base; values that only fit unsigned (flag words) wrap.
	if (parse_number(s, 0, INT_MIN, UINT32_MAX, v)) {
		out = int(uint32_t(v));
		return true;
	}
	return false;
}

bool gorm_parse_string(const char *s, std::string &out)
{
	out = s;
	return true;
}

bool gorm_parse_family(const char *s, int &out)
{
	if (!strcmp(s, "any") || !strcmp(s, "*"))
		out = GORM_FAMILY_ANY;
	else if (!strcmp(s, "inet") || strchr(s, '4'))
		out = GORM_FAMILY_V4;
	else if (!strcmp(s, "inet6") || strchr(s, '6'))
		out = GORM_FAMILY_V6;
	else
		return false;
	return true;
}

bool gorm_parse_device(const char *s, gorm_device &out)
{
	out = gorm_device{};
	if (!strcmp(s, "*")) {
		out.set = out.any = true;
		return true;
	}
	s = negation(s, out.invert);
	const char *at = strchr(s, '@');
	std::string name = at ? std::string(s, size_t(at - s)) : std::string(s);
	if (name.empty())
		return false;
	out.name = name.substr(0, 31);
	if (at)
		out.network = std::string(at + 1).substr(0, 31);
	out.set = true;
	return true;
}

bool gorm_parse_direction(const char *s, int &out)
{
	if (!strcmp(s, "in") || !strcmp(s, "ingress"))
		out = 0;
	else if (!strcmp(s, "out") || !strcmp(s, "egress"))
		out = 1;
	else
		return false;
	return true;
}

bool gorm_parse_proto(const char *s, std::vector<gorm_proto> &out)
{
	gorm_proto p;
	s = negation(s, p.invert);
	if (!strcmp(s, "all") || !strcmp(s, "any") || !strcmp(s, "*")) {
		p.any = true;
		out.push_back(p);
		return true;
	}
	if (!strcmp(s, "tcpudp")) {
		p.number = 6;
		out.push_back(p);
		p.number = 17;
		out.push_back(p);
		return true;
	}
	if (!strcmp(s, "icmpv6"))
		s = "ipv6-icmp";
	long long v;
	if (parse_number(s, 10, 0, 255, v)) {
		p.number = uint32_t(v);
		out.push_back(p);
		return true;
	}
	// Each lookup would open the protocol database again: with a thousand
	// rules that is most of a run, so names are remembered.
	static std::vector<std::pair<std::string, int>> known;
	int number = -1;
	for (const auto &k : known)
		if (k.first == s)
			number = k.second;
	if (number < 0) {
		const protoent *pe = getprotobyname(s);
		if (!pe)
			return false;
		number = pe->p_proto;
		known.emplace_back(s, number);
	}
	p.number = uint32_t(number);
	out.push_back(p);
	return true;
}

bool gorm_parse_address(const char *s, gorm_address &out)
{
	out = gorm_address{};
	s = negation(s, out.invert);
	std::string text(s);
	size_t sep = text.find('/') == std::string::npos ? text.find('-') : std::string::npos;
	if (sep != std::string::npos) {
		int f1, f2;
		if (!parse_plain_address(text.substr(0, sep).c_str(), f1, out.addr) ||
		    !parse_plain_address(text.substr(sep + 1).c_str(), f2, out.mask) || f1 != f2)
			return false;
		out.family = f1;
		out.range = true;
		out.set = true;
		return true;
	}
	sep = text.find('/');
	std::string a = sep == std::string::npos ? text : text.substr(0, sep);
	if (!parse_plain_address(a.c_str(), out.family, out.addr))
		return false;
	if (sep == std::string::npos) {
		memset(out.mask, 0xff, out.family == GORM_FAMILY_V6 ? 16 : 4);
	} else {
		std::string m = text.substr(sep + 1);
		int mf;
		long long bits;
		int total = out.family == GORM_FAMILY_V6 ? 128 : 32;
		if (parse_plain_address(m.c_str(), mf, out.mask)) {
			if (mf != out.family)
				return false;
		} else if (parse_number(m.c_str(), 10, -total, total, bits)) {
			prefix_mask(out.family, int(bits), out.mask);
		} else {
			return false;
		}
	}
	out.set = true;
	return true;
}

bool gorm_parse_network(const char *s, std::vector<gorm_address> &out, blob_attr *interfaces)
{
	gorm_address a;
	if (gorm_parse_address(s, a)) {
		out.push_back(a);
		return true;
	}
	bool invert;
	s = negation(s, invert);
	if (!*s)
		return false;
	size_t before = out.size();
	gorm_iface_addresses(interfaces, s, out);
	for (size_t i = before; i < out.size(); i++) {
		out[i].invert = invert;
		out[i].resolved = true;
	}
	if (out.size() == before) {
		gorm_address placeholder;
		placeholder.resolved = true;
		placeholder.invert = invert;
		out.push_back(placeholder);
	}
	return true;
}

bool gorm_parse_mac(const char *s, gorm_mac &out)
{
	out = gorm_mac{};
	s = negation(s, out.invert);
	unsigned int b[6];
	char tail;
	if (sscanf(s, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
	           &tail) != 6)
		return false;
	for (int i = 0; i < 6; i++)
		out.mac[i] = uint8_t(b[i]);
	out.set = true;
	return true;
}

bool gorm_parse_port(const char *s, gorm_port &out)
{
	out = gorm_port{};
	s = negation(s, out.invert);
	std::string text(s);
	size_t sep = text.find_first_of("-:");
	long long lo, hi;
	if (sep == std::string::npos) {
		if (!parse_number(text.c_str(), 10, 0, 65535, lo))
			return false;
		hi = lo;
	} else if (!parse_number(text.substr(0, sep).c_str(), 10, 0, 65535, lo) ||
	           !parse_number(text.substr(sep + 1).c_str(), 10, 0, 65535, hi) || hi < lo) {
		return false;
	}
	out.min = uint16_t(lo);
	out.max = uint16_t(hi);
	out.set = true;
	return true;
}

bool gorm_parse_limit(const char *s, gorm_limit &out)
{
	static const char *const units[] = {"second", "minute", "hour", "day"};
	out = gorm_limit{};
	s = negation(s, out.invert);
	const char *slash = strchr(s, '/');
	long long rate;
	if (!slash ||
	    !parse_number(std::string(s, size_t(slash - s)).c_str(), 10, 0, INT_MAX, rate))
		return false;
	int u = gorm_prefix_match(slash + 1, units, 4);
	if (u < 0)
		return false;
	out.rate = int(rate);
	out.unit = u;
	return true;
}

const char *gorm_limit_unit_name(int unit)
{
	static const char *const units[] = {"second", "minute", "hour", "day"};
	return unit >= 0 && unit < 4 ? units[unit] : "second";
}

bool gorm_parse_date(const char *s, tm &out)
{
	int v[6] = {0, 1, 1, 0, 0, 0};
	static const char seps[] = {'-', '-', 'T', ':', ':'};
	const char *p = s;
	for (int i = 0; i < 6; i++) {
		if (i > 0) {
			if (!*p)
				break;
			if (*p != seps[i - 1])
				return false;
			p++;
		}
		if (!isdigit((unsigned char)*p))
			return false;
		char *end;
		long n = strtol(p, &end, 10);
		if (n > 100000)
			return false;
		v[i] = int(n);
		p = end;
	}
	if (*p)
		return false;
	if (v[0] < 1970 || v[0] > 2038 || v[1] > 12 || v[2] > 31 || v[3] > 23 || v[4] > 59 ||
	    v[5] > 59)
		return false;
	tm t{};
	t.tm_year = v[0] - 1900;
	t.tm_mon = v[1] - 1;
	t.tm_mday = v[2];
	t.tm_hour = v[3];
	t.tm_min = v[4];
	t.tm_sec = v[5];
	time_t epoch = timegm(&t);
	if (epoch < 0)
		return false;
	gmtime_r(&epoch, &out);
	return true;
}

bool gorm_parse_time(const char *s, int &out)
{
	int h, m, sec = 0, n = 0;
	if (sscanf(s, "%d:%d%n", &h, &m, &n) != 2)
		return false;
	if (s[n] == ':') {
		int n2 = 0;
		if (sscanf(s + n + 1, "%d%n", &sec, &n2) != 1)
			return false;
		n += 1 + n2;
	}
	if (s[n] || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
		return false;
	out = h * 3600 + m * 60 + sec;
	return true;
}

namespace
{

template <typename F> bool parse_day_set(const char *s, uint32_t &out, F day)
{
	bool invert;
	s = negation(s, invert);
	uint32_t bits = 0;
	std::string text(s);
	size_t pos = 0;
	while (pos < text.size()) {
		size_t end = text.find_first_of(" \t", pos);
		if (end == std::string::npos)
			end = text.size();
		if (end > pos) {
			int d = day(text.substr(pos, end - pos).c_str());
			if (d < 0)
				return false;
			bits |= 1u << d;
		}
		pos = end + 1;
	}
	out = bits | (invert ? 1u : 0u);
	return true;
}

} // namespace

bool gorm_parse_weekdays(const char *s, uint32_t &out)
{
	static const char *const days[] = {"monday", "tuesday",  "wednesday", "thursday",
	                                   "friday", "saturday", "sunday"};
	return parse_day_set(s, out, [](const char *w) {
		long long n;
		if (parse_number(w, 10, 1, 7, n))
			return int(n);
		int i = gorm_prefix_match(w, days, 7);
		return i < 0 ? -1 : i + 1;
	});
}

bool gorm_parse_monthdays(const char *s, uint32_t &out)
{
	return parse_day_set(s, out, [](const char *w) {
		long long n;
		return parse_number(w, 10, 1, 31, n) ? int(n) : -1;
	});
}

bool gorm_parse_mark(const char *s, gorm_mark &out)
{
	out = gorm_mark{};
	s = negation(s, out.invert);
	std::string text(s);
	size_t slash = text.find('/');
	if (!parse_uint32(text.substr(0, slash).c_str(), out.mark))
		return false;
	out.mask = 0xffffffffu;
	if (slash != std::string::npos && !parse_uint32(text.substr(slash + 1).c_str(), out.mask))
		return false;
	out.set = true;
	return true;
}

bool gorm_parse_dscp(const char *s, gorm_dscp &out)
{
	static const struct {
		const char *name;
		uint8_t value;
	} classes[] = {
	        {"CS0", 0},   {"CS1", 8},   {"CS2", 16},  {"CS3", 24},  {"CS4", 32},  {"CS5", 40},
	        {"CS6", 48},  {"CS7", 56},  {"BE", 0},    {"AF11", 10}, {"AF12", 12}, {"AF13", 14},
	        {"AF21", 18}, {"AF22", 20}, {"AF23", 22}, {"AF31", 26}, {"AF32", 28}, {"AF33", 30},
	        {"AF41", 34}, {"AF42", 36}, {"AF43", 38}, {"EF", 46},
	};
	out = gorm_dscp{};
	s = negation(s, out.invert);
	for (const auto &c : classes)
		if (!strcmp(s, c.name)) {
			out.dscp = c.value;
			out.set = true;
			return true;
		}
	long long n;
	if (!parse_number(s, 0, 0, 63, n))
		return false;
	out.dscp = uint32_t(n);
	out.set = true;
	return true;
}

bool gorm_parse_target(const char *s, int &out)
{
	static const char *const targets[] = {"ACCEPT", "REJECT", "DROP", "NOTRACK", "HELPER",
	                                      "MARK",   "DSCP",   "DNAT", "SNAT",    "MASQUERADE"};
	int i = gorm_prefix_match(s, targets, 10);
	if (i < 0)
		return false;
	out = GORM_ACCEPT + i;
	return true;
}

bool gorm_parse_reject_code(const char *s, int &out)
{
	static const char *const codes[] = {"tcp-reset", "port-unreach", "adm-prohibited"};
	int i = gorm_prefix_match(s, codes, 3);
	if (i < 0)
		return false;
	out = i;
	return true;
}

const char *gorm_reject_code_name(int code, int family)
{
	switch (code) {
	case GORM_REJECT_TCP_RESET:
		return "tcp-reset";
	case GORM_REJECT_ADM_PROHIBITED:
		return family == GORM_FAMILY_V6 ? "adm-prohibited" : "admin-prohib";
	default:
		return "port-unreach";
	}
}

bool gorm_parse_reflection_source(const char *s, int &out)
{
	static const char *const names[] = {"internal", "external"};
	int i = gorm_prefix_match(s, names, 2);
	if (i < 0)
		return false;
	out = i;
	return true;
}

bool gorm_parse_storage(const char *s, int &out)
{
	static const char *const names[] = {"bitmap", "hash", "list"};
	int i = gorm_prefix_match(s, names, 3);
	if (i < 0)
		return false;
	out = i + 1;
	return true;
}

bool gorm_parse_datatype(const char *s, gorm_ipset_type &out)
{
	static const char *const types[] = {"ip", "port", "mac", "net", "set"};
	out = gorm_ipset_type{};
	if (!strncmp(s, "src_", 4)) {
		s += 4;
	} else if (!strncmp(s, "dst_", 4)) {
		out.dir = 2;
		s += 4;
	} else if (!strncmp(s, "dest_", 5)) {
		out.dir = 2;
		s += 5;
	}
	int i = gorm_prefix_match(s, types, 5);
	if (i < 0)
		return false;
	out.type = i + 1;
	return true;
}

bool gorm_parse_setmatch(const char *s, gorm_setmatch &out)
{
	out = gorm_setmatch{};
	s = negation(s, out.invert);
	std::string text(s);
	size_t pos = text.find_first_of(" \t");
	out.name = text.substr(0, pos).substr(0, 31);
	if (out.name.empty())
		return false;
	int n = 0;
	while (pos != std::string::npos && n < 3) {
		size_t start = text.find_first_not_of(" \t,", pos);
		if (start == std::string::npos)
			break;
		size_t end = text.find_first_of(" \t,", start);
		std::string w = text.substr(start, end == std::string::npos ? end : end - start);
		if (!w.compare(0, 4, "dest") || !w.compare(0, 3, "dst"))
			out.dir[n] = 2;
		else if (!w.compare(0, 3, "src"))
			out.dir[n] = 1;
		n++;
		pos = end;
	}
	out.set = true;
	return true;
}

bool gorm_parse_helpermatch(const char *s, gorm_helpermatch &out)
{
	out = gorm_helpermatch{};
	s = negation(s, out.invert);
	if (!*s)
		return false;
	out.name = std::string(s).substr(0, 31);
	out.set = true;
	return true;
}

bool gorm_parse_include_type(const char *s, int &out)
{
	static const char *const names[] = {"script", "restore"};
	int i = gorm_prefix_match(s, names, 2);
	if (i < 0)
		return false;
	out = i;
	return true;
}

std::string gorm_address_text(int family, const uint8_t *a)
{
	char buf[INET6_ADDRSTRLEN];
	inet_ntop(family == GORM_FAMILY_V6 ? AF_INET6 : AF_INET, a, buf, sizeof(buf));
	return buf;
}

int gorm_mask_prefix(int family, const uint8_t *mask)
{
	int total = family == GORM_FAMILY_V6 ? 128 : 32, n = 0;
	while (n < total && (mask[n / 8] & (0x80 >> (n % 8))))
		n++;
	for (int i = n; i < total; i++)
		if (mask[i / 8] & (0x80 >> (i % 8)))
			return -1;
	return n;
}
