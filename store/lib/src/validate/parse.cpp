// Parser of datatype expressions.
#include "datatype.h"

#include <libdalk/validate.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace dalk
{

namespace
{

struct expr_parser {
	std::string_view s;
	size_t pos = 0;
	int depth = 0;

	void ws()
	{
		while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
			pos++;
	}
	bool peek(char c)
	{
		ws();
		return pos < s.size() && s[pos] == c;
	}

	bool quoted(dt_node &n)
	{
		char q = s[pos++];
		n.kind = dt_node::STRING;
		while (pos < s.size() && s[pos] != q) {
			if (s[pos] == '\\' && pos + 1 < s.size())
				pos++;
			n.text.push_back(s[pos++]);
		}
		if (pos >= s.size())
			return false;
		pos++;
		return true;
	}

	bool number(dt_node &n)
	{
		size_t start = pos;
		while (pos < s.size() && (isalnum(static_cast<unsigned char>(s[pos])) ||
		                          s[pos] == '.' || s[pos] == '-' || s[pos] == '+'))
			pos++;
		n.kind = dt_node::NUMBER;
		n.text = std::string(s.substr(start, pos - start));
		char *end;
		n.number = strtod(n.text.c_str(), &end);
		return !n.text.empty() && !*end && std::isfinite(n.number) && fits(n.text);
	}

	// A number written as an integer must fit in 64 bits: beyond that it
	// is a typing error, not a bound.
	static bool fits(const std::string &t)
	{
		size_t digits = t[0] == '-' || t[0] == '+' ? 1 : 0;
		if (digits == t.size() ||
		    t.find_first_not_of("0123456789", digits) != std::string::npos)
			return true;
		errno = 0;
		if (t[0] == '-')
			(void)strtoll(t.c_str(), nullptr, 10);
		else
			(void)strtoull(t.c_str(), nullptr, 10);
		return errno != ERANGE;
	}

	bool expr(dt_node &n)
	{
		ws();
		if (pos >= s.size())
			return false;
		char c = s[pos];
		if (c == '"' || c == '\'')
			return quoted(n);
		if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
			return number(n);
		size_t start = pos;
		while (pos < s.size() &&
		       (isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
			pos++;
		n.type = find_type(s.substr(start, pos - start));
		if (!n.type)
			return false;
		if (peek('(')) {
			if (++depth > 32)
				return false;
			pos++;
			if (!peek(')')) {
				for (;;) {
					n.args.emplace_back();
					if (!expr(n.args.back()))
						return false;
					if (peek(',')) {
						pos++;
						continue;
					}
					break;
				}
			}
			if (!peek(')'))
				return false;
			pos++;
			depth--;
		}
		int count = static_cast<int>(n.args.size());
		if (count < n.type->min_args || count > n.type->max_args)
			return false;
		for (const dt_node &a : n.args) {
			if (n.type->kind == ARGS_NUMBERS && a.kind != dt_node::NUMBER)
				return false;
			if (n.type->kind == ARGS_TYPES && a.kind == dt_node::NUMBER)
				return false;
		}
		return true;
	}
};

} // namespace

} // namespace dalk

using namespace dalk;

extern "C" {

dalk_datatype *dalk_datatype_parse(const char *expr)
{
	if (!expr)
		return nullptr;
	try {
		auto *dt = new dalk_datatype;
		expr_parser p{expr};
		bool ok = p.expr(dt->root) && (p.ws(), p.pos == p.s.size()) &&
		          dt->root.kind != dt_node::NUMBER;
		if (!ok) {
			delete dt;
			return nullptr;
		}
		return dt;
	} catch (const std::bad_alloc &) {
		return nullptr;
	}
}

void dalk_datatype_free(dalk_datatype *dt)
{
	delete dt;
}

bool dalk_datatype_check(const dalk_datatype *dt, const char *value)
{
	if (!dt || !value)
		return false;
	try {
		return check_node(dt->root, value);
	} catch (const std::bad_alloc &) {
		return false;
	}
}

bool dalk_datatype_is_list(const dalk_datatype *dt)
{
	return dt && dt->root.kind == dt_node::TYPE &&
	       std::string_view(dt->root.type->name) == "list";
}

int dalk_validate(const char *expr, const char *value)
{
	dalk_datatype *dt = dalk_datatype_parse(expr);
	if (!dt)
		return -1;
	bool ok = dalk_datatype_check(dt, value);
	dalk_datatype_free(dt);
	return ok ? 0 : 1;
}

} // extern "C"
