// The datatypes. Each check sees the whole value; numbers are decimal.
#include "datatype.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace dalk
{

namespace
{

using sv = std::string_view;

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

bool is_hex(char c)
{
	return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(sv v, bool (*f)(char))
{
	for (char c : v)
		if (!f(c))
			return false;
	return true;
}

// Decimal unsigned number that fits in 64 bits.
bool parse_uint(sv v, unsigned long long &out)
{
	if (v.empty() || v.size() > 20 || !all_of(v, is_digit))
		return false;
	std::string s(v);
	errno = 0;
	out = strtoull(s.c_str(), nullptr, 10);
	return errno == 0;
}

bool parse_int(sv v, long long &out)
{
	sv digits = v;
	if (!digits.empty() && (digits[0] == '-' || digits[0] == '+'))
		digits.remove_prefix(1);
	if (digits.empty() || digits.size() > 19 || !all_of(digits, is_digit))
		return false;
	std::string s(v);
	errno = 0;
	out = strtoll(s.c_str(), nullptr, 10);
	return errno == 0;
}

bool parse_float(sv v, double &out)
{
	if (v.empty() || !(is_digit(v[0]) || v[0] == '-' || v[0] == '+' || v[0] == '.'))
		return false;
	std::string s(v);
	char *end;
	errno = 0;
	out = strtod(s.c_str(), &end);
	return !*end && errno == 0 && std::isfinite(out);
}

bool ip4(sv v)
{
	if (v.size() > 15)
		return false;
	std::string s(v);
	in_addr a;
	return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool ip6(sv v)
{
	if (v.size() > 45)
		return false;
	std::string s(v);
	in6_addr a;
	return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

bool prefix(sv v, unsigned long long max)
{
	unsigned long long n;
	return v.size() <= 3 && parse_uint(v, n) && n <= max;
}

// Contiguous ones from the top.
bool contiguous(const unsigned char *b, size_t len)
{
	bool zero = false;
	for (size_t i = 0; i < len * 8; i++) {
		bool bit = b[i / 8] & (0x80 >> (i % 8));
		if (bit && zero)
			return false;
		if (!bit)
			zero = true;
	}
	return true;
}

bool netmask4(sv v)
{
	if (!ip4(v))
		return false;
	std::string s(v);
	in_addr a;
	inet_pton(AF_INET, s.c_str(), &a);
	return contiguous(reinterpret_cast<unsigned char *>(&a), 4);
}

bool netmask6(sv v)
{
	if (!ip6(v))
		return false;
	std::string s(v);
	in6_addr a;
	inet_pton(AF_INET6, s.c_str(), &a);
	return contiguous(a.s6_addr, 16);
}

// address "/" suffix; `required`: the suffix must be present.
template <typename A, typename S> bool with_suffix(sv v, A addr, S suffix, bool required)
{
	size_t slash = v.find('/');
	if (slash == sv::npos)
		return !required && addr(v);
	return addr(v.substr(0, slash)) && suffix(v.substr(slash + 1));
}

// An address or a network: the prefix length may be left out, as rules
// name single hosts and networks alike.
bool cidr4(sv v)
{
	return with_suffix(
	        v, ip4, [](sv p) { return prefix(p, 32); }, false);
}

bool cidr6(sv v)
{
	return with_suffix(
	        v, ip6, [](sv p) { return prefix(p, 128); }, false);
}

bool ipmask4(sv v)
{
	return with_suffix(
	        v, ip4, [](sv p) { return prefix(p, 32) || netmask4(p); }, false);
}

bool ipmask6(sv v)
{
	return with_suffix(
	        v, ip6, [](sv p) { return prefix(p, 128) || netmask6(p); }, false);
}

bool hostname(sv v)
{
	if (!v.empty() && v.back() == '.')
		v.remove_suffix(1);
	if (v.empty() || v.size() > 253)
		return false;
	size_t start = 0;
	while (start <= v.size()) {
		size_t dot = v.find('.', start);
		sv label = v.substr(start, dot == sv::npos ? sv::npos : dot - start);
		if (label.empty() || label.size() > 63 || label.front() == '-' ||
		    label.back() == '-')
			return false;
		for (char c : label)
			if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
				return false;
		if (dot == sv::npos)
			break;
		start = dot + 1;
	}
	return true;
}

bool name_chars(sv v)
{
	if (v.empty())
		return false;
	for (char c : v)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '_'))
			return false;
	return true;
}

bool port(sv v)
{
	unsigned long long n;
	return parse_uint(v, n) && n <= 65535;
}

bool file_kind(sv v, unsigned int kind)
{
	if (v.empty())
		return false;
	std::string s(v);
	struct stat st;
	if (stat(s.c_str(), &st) != 0)
		return false;
	if (kind == S_IFBLK)
		return S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
	return (st.st_mode & S_IFMT) == kind;
}

double arg(const dt_node &n, size_t i)
{
	return n.args[i].number;
}

// The checks of the table, by name.

bool t_or(const dt_node &n, sv v)
{
	for (const dt_node &a : n.args)
		if (check_node(a, v))
			return true;
	return false;
}

bool t_and(const dt_node &n, sv v)
{
	for (const dt_node &a : n.args)
		if (!check_node(a, v))
			return false;
	return true;
}

bool t_not(const dt_node &n, sv v)
{
	return !check_node(n.args[0], v);
}

// A value that may carry a leading "!" (negated match).
bool t_neg(const dt_node &n, sv v)
{
	if (!v.empty() && v[0] == '!') {
		v.remove_prefix(1);
		while (!v.empty() && (v[0] == ' ' || v[0] == '\t'))
			v.remove_prefix(1);
	}
	return check_node(n.args[0], v);
}

bool t_list(const dt_node &n, sv v)
{
	size_t i = 0;
	while (i < v.size()) {
		while (i < v.size() && isspace(static_cast<unsigned char>(v[i])))
			i++;
		size_t start = i;
		while (i < v.size() && !isspace(static_cast<unsigned char>(v[i])))
			i++;
		if (i > start && !check_node(n.args[0], v.substr(start, i - start)))
			return false;
	}
	return true;
}

bool t_integer(const dt_node &, sv v)
{
	long long x;
	return parse_int(v, x);
}

bool t_uinteger(const dt_node &, sv v)
{
	unsigned long long x;
	return parse_uint(v, x);
}

bool t_float(const dt_node &, sv v)
{
	double x;
	return parse_float(v, x);
}

bool t_ufloat(const dt_node &, sv v)
{
	double x;
	return parse_float(v, x) && x >= 0 && v[0] != '-';
}

bool t_bool(const dt_node &, sv v)
{
	static const char *const words[] = {"0", "off", "false", "no",  "disabled",
	                                    "1", "on",  "true",  "yes", "enabled"};
	for (const char *w : words)
		if (v == w)
			return true;
	return false;
}

bool t_string(const dt_node &, sv)
{
	return true;
}

bool t_hexstring(const dt_node &, sv v)
{
	return !v.empty() && v.size() % 2 == 0 && all_of(v, is_hex);
}

bool t_ipaddr(const dt_node &, sv v)
{
	return ip4(v) || ip6(v);
}

bool t_ip4addr(const dt_node &, sv v)
{
	return ip4(v);
}

bool t_ip6addr(const dt_node &, sv v)
{
	return ip6(v);
}

bool t_ip4prefix(const dt_node &, sv v)
{
	return prefix(v, 32);
}

bool t_ip6prefix(const dt_node &, sv v)
{
	return prefix(v, 128);
}

bool t_netmask4(const dt_node &, sv v)
{
	return netmask4(v);
}

bool t_netmask6(const dt_node &, sv v)
{
	return netmask6(v);
}

bool t_cidr(const dt_node &, sv v)
{
	return cidr4(v) || cidr6(v);
}

bool t_cidr4(const dt_node &, sv v)
{
	return cidr4(v);
}

bool t_cidr6(const dt_node &, sv v)
{
	return cidr6(v);
}

bool t_ipmask(const dt_node &, sv v)
{
	return ipmask4(v) || ipmask6(v);
}

bool t_ipmask4(const dt_node &, sv v)
{
	return ipmask4(v);
}

bool t_ipmask6(const dt_node &, sv v)
{
	return ipmask6(v);
}

bool t_port(const dt_node &, sv v)
{
	return port(v);
}

// "low-high", or "low:high" as firewall rules also write it.
bool t_portrange(const dt_node &, sv v)
{
	size_t dash = v.find_first_of("-:");
	if (dash == sv::npos)
		return port(v);
	sv lo = v.substr(0, dash), hi = v.substr(dash + 1);
	unsigned long long a, b;
	return port(lo) && port(hi) && parse_uint(lo, a) && parse_uint(hi, b) && a <= b;
}

bool t_macaddr(const dt_node &, sv v)
{
	if (v.size() != 17)
		return false;
	for (size_t i = 0; i < 17; i++) {
		bool ok = i % 3 == 2 ? v[i] == ':' : is_hex(v[i]);
		if (!ok)
			return false;
	}
	return true;
}

bool t_hostname(const dt_node &, sv v)
{
	return hostname(v);
}

bool t_host(const dt_node &, sv v)
{
	return hostname(v) || ip4(v) || ip6(v);
}

bool t_network(const dt_node &, sv v)
{
	return name_chars(v) || hostname(v);
}

bool t_dalkname(const dt_node &, sv v)
{
	return name_chars(v);
}

bool t_range(const dt_node &n, sv v)
{
	double x;
	return parse_float(v, x) && x >= arg(n, 0) && x <= arg(n, 1);
}

bool t_min(const dt_node &n, sv v)
{
	double x;
	return parse_float(v, x) && x >= arg(n, 0);
}

bool t_max(const dt_node &n, sv v)
{
	double x;
	return parse_float(v, x) && x <= arg(n, 0);
}

bool t_rangelength(const dt_node &n, sv v)
{
	double len = static_cast<double>(v.size());
	return len >= arg(n, 0) && len <= arg(n, 1);
}

bool t_minlength(const dt_node &n, sv v)
{
	return static_cast<double>(v.size()) >= arg(n, 0);
}

bool t_maxlength(const dt_node &n, sv v)
{
	return static_cast<double>(v.size()) <= arg(n, 0);
}

// A WPA passphrase (8 to 63 printable characters) or a 64-digit hex key.
bool t_wpakey(const dt_node &, sv v)
{
	if (v.size() == 64)
		return all_of(v, is_hex);
	if (v.size() < 8 || v.size() > 63)
		return false;
	for (char c : v)
		if (c < 0x20 || c > 0x7e)
			return false;
	return true;
}

// A WEP key: 5 or 13 characters (optionally after "s:"), or 10 or 26 hex digits.
bool t_wepkey(const dt_node &, sv v)
{
	if (v.substr(0, 2) == "s:")
		return v.size() == 7 || v.size() == 15;
	if (v.size() == 10 || v.size() == 26)
		return all_of(v, is_hex);
	return v.size() == 5 || v.size() == 13;
}

bool t_file(const dt_node &, sv v)
{
	return file_kind(v, S_IFREG);
}

bool t_directory(const dt_node &, sv v)
{
	return file_kind(v, S_IFDIR);
}

bool t_device(const dt_node &, sv v)
{
	return file_kind(v, S_IFBLK);
}

const type_entry types[] = {
        {"or", ARGS_TYPES, 1, 64, t_or},
        {"and", ARGS_TYPES, 1, 64, t_and},
        {"not", ARGS_TYPES, 1, 1, t_not},
        {"neg", ARGS_TYPES, 1, 1, t_neg},
        {"list", ARGS_TYPES, 1, 1, t_list},
        {"integer", ARGS_NONE, 0, 0, t_integer},
        {"uinteger", ARGS_NONE, 0, 0, t_uinteger},
        {"float", ARGS_NONE, 0, 0, t_float},
        {"ufloat", ARGS_NONE, 0, 0, t_ufloat},
        {"bool", ARGS_NONE, 0, 0, t_bool},
        {"boolean", ARGS_NONE, 0, 0, t_bool},
        {"string", ARGS_NONE, 0, 0, t_string},
        {"hexstring", ARGS_NONE, 0, 0, t_hexstring},
        {"ipaddr", ARGS_NONE, 0, 0, t_ipaddr},
        {"ip4addr", ARGS_NONE, 0, 0, t_ip4addr},
        {"ip6addr", ARGS_NONE, 0, 0, t_ip6addr},
        {"ip4prefix", ARGS_NONE, 0, 0, t_ip4prefix},
        {"ip6prefix", ARGS_NONE, 0, 0, t_ip6prefix},
        {"netmask4", ARGS_NONE, 0, 0, t_netmask4},
        {"netmask6", ARGS_NONE, 0, 0, t_netmask6},
        {"cidr", ARGS_NONE, 0, 0, t_cidr},
        {"cidr4", ARGS_NONE, 0, 0, t_cidr4},
        {"cidr6", ARGS_NONE, 0, 0, t_cidr6},
        {"ipmask", ARGS_NONE, 0, 0, t_ipmask},
        {"ipmask4", ARGS_NONE, 0, 0, t_ipmask4},
        {"ipmask6", ARGS_NONE, 0, 0, t_ipmask6},
        {"port", ARGS_NONE, 0, 0, t_port},
        {"portrange", ARGS_NONE, 0, 0, t_portrange},
        {"macaddr", ARGS_NONE, 0, 0, t_macaddr},
        {"hostname", ARGS_NONE, 0, 0, t_hostname},
        {"host", ARGS_NONE, 0, 0, t_host},
        {"network", ARGS_NONE, 0, 0, t_network},
        {"dalkname", ARGS_NONE, 0, 0, t_dalkname},
        {"range", ARGS_NUMBERS, 2, 2, t_range},
        {"min", ARGS_NUMBERS, 1, 1, t_min},
        {"max", ARGS_NUMBERS, 1, 1, t_max},
        {"rangelength", ARGS_NUMBERS, 2, 2, t_rangelength},
        {"minlength", ARGS_NUMBERS, 1, 1, t_minlength},
        {"maxlength", ARGS_NUMBERS, 1, 1, t_maxlength},
        {"wpakey", ARGS_NONE, 0, 0, t_wpakey},
        {"wepkey", ARGS_NONE, 0, 0, t_wepkey},
        {"file", ARGS_NONE, 0, 0, t_file},
        {"directory", ARGS_NONE, 0, 0, t_directory},
        {"device", ARGS_NONE, 0, 0, t_device},
};

} // namespace

const type_entry *find_type(std::string_view name)
{
	for (const type_entry &t : types)
		if (name == t.name)
			return &t;
	return nullptr;
}

bool check_node(const dt_node &n, std::string_view value)
{
	switch (n.kind) {
	case dt_node::STRING:
		return value == n.text;
	case dt_node::NUMBER:
		return false;
	case dt_node::TYPE:
		break;
	}
	return n.type->check(n, value);
}

} // namespace dalk
