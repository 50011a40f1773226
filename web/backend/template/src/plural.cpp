// Evaluator of the plural rule of a catalogue header: C-like infix
// expressions over n, ending at ";" or the end of the text.
#include "template.hpp"

namespace tpl
{
namespace
{

struct eval {
	const char *p, *end;
	long n;
	bool bad;
	int depth;

	void skip()
	{
		while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
			p++;
	}
	bool accept(const char *op)
	{
		skip();
		const char *q = p;
		for (; *op; op++, q++)
			if (q >= end || *q != *op)
				return false;
		p = q;
		return true;
	}
	// A single-character operator that is not the start of a longer one.
	bool accept1(char c, char not_next)
	{
		skip();
		if (p < end && *p == c && !(p + 1 < end && (p[1] == not_next || p[1] == '=')))
			return p++, true;
		return false;
	}

	long primary()
	{
		if (++depth > 100)
			return bad = true, 0;
		long v = 0;
		skip();
		if (accept("(")) {
			v = ternary();
			if (!accept(")"))
				bad = true;
		} else if (accept1('!', 0)) {
			v = !primary();
		} else if (accept1('-', 0)) {
			if (__builtin_sub_overflow(0L, primary(), &v))
				bad = true;
		} else if (p < end && *p == 'n') {
			p++;
			v = n;
		} else if (p < end && *p >= '0' && *p <= '9') {
			while (p < end && *p >= '0' && *p <= '9' && v < 1000000000L)
				v = v * 10 + (*p++ - '0');
		} else {
			bad = true;
		}
		depth--;
		return v;
	}
	long mul()
	{
		long v = primary();
		for (;;) {
			if (accept1('*', 0)) {
				if (__builtin_mul_overflow(v, primary(), &v))
					return bad = true, 0;
			} else if (accept1('/', 0) || accept1('%', 0)) {
				char op = p[-1];
				long r = primary();
				if (r == 0 || (r == -1 && v == __LONG_MAX__ * -1 - 1))
					return bad = true, 0;
				v = op == '/' ? v / r : v % r;
			} else {
				return v;
			}
		}
	}
	long add()
	{
		long v = mul();
		for (;;) {
			if (accept1('+', 0)) {
				if (__builtin_add_overflow(v, mul(), &v))
					return bad = true, 0;
			} else if (accept1('-', 0)) {
				if (__builtin_sub_overflow(v, mul(), &v))
					return bad = true, 0;
			} else {
				return v;
			}
		}
	}
	long rel()
	{
		long v = add();
		for (;;) {
			if (accept("<="))
				v = v <= add();
			else if (accept(">="))
				v = v >= add();
			else if (accept1('<', 0))
				v = v < add();
			else if (accept1('>', 0))
				v = v > add();
			else
				return v;
		}
	}
	long equ()
	{
		long v = rel();
		for (;;) {
			if (accept("=="))
				v = v == rel();
			else if (accept("!="))
				v = v != rel();
			else
				return v;
		}
	}
	long land()
	{
		long v = equ();
		while (accept("&&")) {
			long r = equ();
			v = v && r;
		}
		return v;
	}
	long lor()
	{
		long v = land();
		while (accept("||")) {
			long r = land();
			v = v || r;
		}
		return v;
	}
	long ternary()
	{
		if (++depth > 100)
			return bad = true, 0;
		long c = lor();
		if (accept("?")) {
			long a = ternary();
			if (!accept(":"))
				bad = true;
			long b = ternary();
			c = c ? a : b;
		}
		depth--;
		return c;
	}
};

} // namespace

bool plural_eval(const char *expr, size_t len, long n, long *result)
{
	const char *end = expr;
	while (end < expr + len && *end != ';')
		end++;
	eval e{expr, end, n, false, 0};
	long v = e.ternary();
	e.skip();
	if (e.bad || e.p != end)
		return false;
	*result = v;
	return true;
}

} // namespace tpl
