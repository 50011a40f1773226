// Recursive descent over the expression text.
#include "expr.h"

#include <cstdlib>

namespace
{

struct parser {
	std::string_view s;
	size_t pos;
	expression &e;
	std::string err;
	int depth = 0;

	// Nesting is bounded so that no expression can exhaust the stack.
	static constexpr int max_depth = 64;

	bool fail(const std::string &what)
	{
		if (err.empty())
			err = what + " at position " + std::to_string(pos + 1);
		return false;
	}

	void blanks()
	{
		while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n'))
			pos++;
	}

	bool peek(std::string_view tok)
	{
		blanks();
		return s.substr(pos, tok.size()) == tok;
	}

	bool take(std::string_view tok)
	{
		if (!peek(tok))
			return false;
		pos += tok.size();
		return true;
	}

	static bool member_char(char c)
	{
		return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
		       c == '_' || c == '-';
	}

	bool quoted(std::string &out)
	{
		blanks();
		if (pos >= s.size() || (s[pos] != '\'' && s[pos] != '"'))
			return fail("expected a quoted string");
		char q = s[pos++];
		while (pos < s.size() && s[pos] != q) {
			if (s[pos] == '\\' && pos + 1 < s.size())
				pos++;
			out += s[pos++];
		}
		if (pos >= s.size())
			return fail("unterminated string");
		pos++;
		return true;
	}

	// An integer for an index; the caller checks that ']' follows.
	bool integer(long long &out)
	{
		blanks();
		size_t start = pos;
		if (pos < s.size() && s[pos] == '-')
			pos++;
		size_t digits = pos;
		while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
			pos++;
		if (pos == digits || pos - digits > 18) {
			pos = start;
			return false;
		}
		out = strtoll(std::string(s.substr(start, pos - start)).c_str(), nullptr, 10);
		return true;
	}

	bool number(double &out)
	{
		blanks();
		std::string rest(s.substr(pos));
		char *end;
		out = strtod(rest.c_str(), &end);
		if (end == rest.c_str() || !(rest[0] == '-' || (rest[0] >= '0' && rest[0] <= '9')))
			return fail("expected a value");
		pos += static_cast<size_t>(end - rest.c_str());
		return true;
	}

	bool parse_path(path &p);

	bool bracket(path &p)
	{
		size_t start = pos;
		step st{step_kind::wildcard, {}, 0, -1};
		// The plain forms, each directly followed by ']'.
		if (take("*") && take("]")) {
			p.steps.push_back(st);
			return true;
		}
		pos = start;
		long long idx;
		if (integer(idx) && take("]")) {
			st.kind = step_kind::index;
			st.index = idx;
			p.steps.push_back(st);
			return true;
		}
		pos = start;
		blanks();
		if (pos < s.size() && (s[pos] == '\'' || s[pos] == '"')) {
			std::string name;
			if (quoted(name) && take("]")) {
				st.kind = step_kind::member;
				st.name = name;
				p.steps.push_back(st);
				return true;
			}
			err.clear();
		}
		pos = start;
		int f = disjunction();
		if (f < 0)
			return false;
		if (!take("]"))
			return fail("expected ']'");
		st.kind = step_kind::filter;
		st.filter = f;
		p.steps.push_back(st);
		return true;
	}

	int add(node n)
	{
		e.nodes.push_back(std::move(n));
		return static_cast<int>(e.nodes.size() - 1);
	}

	bool parse_operand(operand &o)
	{
		blanks();
		o = operand{};
		if (pos < s.size() && (s[pos] == '@' || s[pos] == '$')) {
			o.is_path = true;
			o.from_root = s[pos] == '$';
			path p;
			if (!parse_path(p))
				return false;
			e.paths.push_back(std::move(p));
			o.path = static_cast<int>(e.paths.size() - 1);
			return true;
		}
		if (pos < s.size() && (s[pos] == '\'' || s[pos] == '"')) {
			o.lit_kind = operand::lit::string;
			return quoted(o.string);
		}
		if (take("true")) {
			o.lit_kind = operand::lit::boolean;
			o.boolean = true;
			return true;
		}
		if (take("false")) {
			o.lit_kind = operand::lit::boolean;
			o.boolean = false;
			return true;
		}
		if (take("null")) {
			o.lit_kind = operand::lit::null_;
			return true;
		}
		o.lit_kind = operand::lit::number;
		return number(o.number);
	}

	int primary()
	{
		if (++depth > max_depth) {
			fail("expression nested too deeply");
			return -1;
		}
		int n = primary_inner();
		depth--;
		return n;
	}

	int primary_inner()
	{
		if (take("!")) {
			int inner = primary();
			if (inner < 0)
				return -1;
			return add(node{node_kind::not_, cmp_op::eq, inner, -1, {}, {}});
		}
		if (take("(")) {
			int inner = disjunction();
			if (inner < 0)
				return -1;
			if (!take(")")) {
				fail("expected ')'");
				return -1;
			}
			return inner;
		}
		node n{node_kind::test, cmp_op::eq, -1, -1, {}, {}};
		if (!parse_operand(n.a))
			return -1;
		static const struct {
			const char *tok;
			cmp_op op;
		} ops[] = {{"==", cmp_op::eq}, {"!=", cmp_op::ne}, {"<=", cmp_op::le},
		           {">=", cmp_op::ge}, {"=", cmp_op::eq},  {"<", cmp_op::lt},
		           {">", cmp_op::gt}};
		for (const auto &o : ops) {
			if (take(o.tok)) {
				n.kind = node_kind::compare;
				n.op = o.op;
				if (!parse_operand(n.b))
					return -1;
				break;
			}
		}
		return add(std::move(n));
	}

	int conjunction()
	{
		int left = primary();
		while (left >= 0 && take("&&")) {
			int right = primary();
			if (right < 0)
				return -1;
			left = add(node{node_kind::and_, cmp_op::eq, left, right, {}, {}});
		}
		return left;
	}

	int disjunction()
	{
		int left = conjunction();
		while (left >= 0 && take("||")) {
			int right = conjunction();
			if (right < 0)
				return -1;
			left = add(node{node_kind::or_, cmp_op::eq, left, right, {}, {}});
		}
		return left;
	}
};

bool parser::parse_path(path &p)
{
	blanks();
	if (pos >= s.size() || (s[pos] != '@' && s[pos] != '$'))
		return fail("expected '@' or '$'");
	pos++;
	for (;;) {
		if (pos < s.size() && s[pos] == '.') {
			pos++;
			if (pos < s.size() && s[pos] == '*') {
				pos++;
				p.steps.push_back(step{step_kind::wildcard, {}, 0, -1});
				continue;
			}
			size_t start = pos;
			while (pos < s.size() && member_char(s[pos]))
				pos++;
			if (pos == start)
				return fail("expected a member name");
			p.steps.push_back(step{step_kind::member,
			                       std::string(s.substr(start, pos - start)), 0, -1});
			continue;
		}
		if (pos < s.size() && s[pos] == '[') {
			pos++;
			if (!bracket(p))
				return false;
			continue;
		}
		return true;
	}
}

} // namespace

bool expr_parse(std::string_view text, expression &out, std::string &err)
{
	out = expression{};
	parser ps{text, 0, out, {}};
	size_t i = 0;
	while (i < text.size() && parser::member_char(text[i]) && text[i] != '-')
		i++;
	if (i > 0 && i < text.size() && text[i] == '=' && !(text[0] >= '0' && text[0] <= '9')) {
		out.variable = std::string(text.substr(0, i));
		ps.pos = i + 1;
	}
	if (!ps.parse_path(out.top)) {
		err = ps.err;
		return false;
	}
	ps.blanks();
	if (ps.pos != text.size()) {
		ps.fail("unexpected character");
		err = ps.err;
		return false;
	}
	return true;
}
