// The rule-script interpreter (see rules/rules.h).
#include <rules/rules.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <regex.h>
#include <string>
#include <sys/stat.h>

namespace
{

constexpr int max_args = 64;

// The elements of an array statement, at most max_args of them.
struct args {
	blob_attr *v[max_args];
	int n = 0;
};

void split(blob_attr *arr, args &a)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, arr, rem)
	{
		if (a.n == max_args)
			break;
		a.v[a.n++] = pos;
	}
}

bool is_array(const blob_attr *a)
{
	return a && blob_is_extended(a) && blobval_type(a) == BLOBVAL_TYPE_ARRAY;
}

void error(rules_ctx *ctx, const char *msg, blob_attr *where)
{
	if (ctx->ops && ctx->ops->error)
		ctx->ops->error(ctx, msg, where);
}

// A literal operand as text; numbers and booleans as the variables print.
const char *literal(rules_ctx *ctx, blob_attr *a)
{
	switch (blobval_type(a)) {
	case BLOBVAL_TYPE_STRING:
		return blobval_get_string(a);
	case BLOBVAL_TYPE_INT64:
		snprintf(ctx->num, sizeof(ctx->num), "%" PRId64, (int64_t)blobval_get_u64(a));
		return ctx->num;
	case BLOBVAL_TYPE_INT32:
		snprintf(ctx->num, sizeof(ctx->num), "%" PRId32, (int32_t)blobval_get_u32(a));
		return ctx->num;
	case BLOBVAL_TYPE_INT16:
		snprintf(ctx->num, sizeof(ctx->num), "%d", (int16_t)blobval_get_u16(a));
		return ctx->num;
	case BLOBVAL_TYPE_INT8:
		snprintf(ctx->num, sizeof(ctx->num), "%d", blobval_get_u8(a) ? 1 : 0);
		return ctx->num;
	case BLOBVAL_TYPE_DOUBLE:
		snprintf(ctx->num, sizeof(ctx->num), "%g", blobval_get_double(a));
		return ctx->num;
	default:
		return nullptr;
	}
}

// Calls `fn` for the value operand, or for each element of an array of
// values, until it returns true.
template <typename F> bool any_value(rules_ctx *ctx, blob_attr *val, F fn)
{
	if (!is_array(val)) {
		std::string s;
		const char *t = literal(ctx, val);
		if (!t)
			return false;
		s = t;
		return fn(s.c_str());
	}
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, val, rem)
	{
		const char *t = literal(ctx, pos);
		if (!t)
			continue;
		std::string s = t;
		if (fn(s.c_str()))
			return true;
	}
	return false;
}

bool regex_match(const char *pattern, const char *text)
{
	regex_t re;
	if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0)
		return false;
	bool ok = regexec(&re, text, 0, nullptr, 0) == 0;
	regfree(&re);
	return ok;
}

// The variable named by an operand, copied (later look-ups reuse ctx->num).
bool operand_var(rules_ctx *ctx, blob_attr *vars, blob_attr *name, std::string &out)
{
	const char *n = blobval_get_string(name);
	if (!n)
		return false;
	const char *v = rules_var(ctx, vars, n);
	if (!v)
		return false;
	out = v;
	return true;
}

bool eval(rules_ctx *ctx, blob_attr *cond, blob_attr *vars);

bool eval_op(rules_ctx *ctx, const char *op, args &a, blob_attr *cond, blob_attr *vars)
{
	std::string v;
	if (!strcmp(op, "eq") || !strcmp(op, "regex")) {
		if (a.n != 3) {
			error(ctx, "wrong number of arguments", cond);
			return false;
		}
		if (!operand_var(ctx, vars, a.v[1], v))
			return false;
		if (op[0] == 'e')
			return any_value(ctx, a.v[2], [&](const char *x) { return v == x; });
		return any_value(ctx, a.v[2],
		                 [&](const char *x) { return regex_match(x, v.c_str()); });
	}
	if (!strcmp(op, "has")) {
		if (a.n < 2) {
			error(ctx, "wrong number of arguments", cond);
			return false;
		}
		for (int i = 1; i < a.n; i++)
			if (!operand_var(ctx, vars, a.v[i], v))
				return false;
		return true;
	}
	if (!strcmp(op, "isdir")) {
		const char *p = a.n == 2 ? blobval_get_string(a.v[1]) : nullptr;
		if (!p) {
			error(ctx, "wrong arguments", cond);
			return false;
		}
		char *path = rules_expand(ctx, vars, p);
		struct stat st;
		bool ok = path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
		free(path);
		return ok;
	}
	if (!strcmp(op, "and")) {
		for (int i = 1; i < a.n; i++)
			if (!eval(ctx, a.v[i], vars))
				return false;
		return true;
	}
	if (!strcmp(op, "or")) {
		for (int i = 1; i < a.n; i++)
			if (eval(ctx, a.v[i], vars))
				return true;
		return false;
	}
	if (!strcmp(op, "not")) {
		if (a.n != 2) {
			error(ctx, "wrong number of arguments", cond);
			return false;
		}
		return !eval(ctx, a.v[1], vars);
	}
	error(ctx, "unknown condition", cond);
	return false;
}

bool eval(rules_ctx *ctx, blob_attr *cond, blob_attr *vars)
{
	if (!cond)
		return false;
	if (blobval_type(cond) == BLOBVAL_TYPE_BOOL)
		return blobval_get_bool(cond);
	if (!is_array(cond)) {
		error(ctx, "invalid condition", cond);
		return false;
	}
	if (ctx->depth >= RULES_MAX_DEPTH) {
		error(ctx, "nested too deeply", cond);
		return false;
	}
	args a;
	split(cond, a);
	const char *op = a.n ? blobval_get_string(a.v[0]) : nullptr;
	if (!op) {
		error(ctx, "invalid condition", cond);
		return false;
	}
	ctx->depth++;
	bool r = eval_op(ctx, op, a, cond, vars);
	ctx->depth--;
	return r;
}

int run_block(rules_ctx *ctx, blob_attr *block, blob_attr *vars);

int run_statement(rules_ctx *ctx, blob_attr *stmt, blob_attr *vars)
{
	args a;
	split(stmt, a);
	const char *name = a.n ? blobval_get_string(a.v[0]) : nullptr;
	if (!name) {
		error(ctx, "invalid statement", stmt);
		return 0;
	}
	if (!strcmp(name, "if")) {
		if (a.n < 3 || a.n > 4) {
			error(ctx, "wrong number of arguments", stmt);
			return 0;
		}
		if (eval(ctx, a.v[1], vars))
			return run_block(ctx, a.v[2], vars);
		return a.n == 4 ? run_block(ctx, a.v[3], vars) : 0;
	}
	if (!strcmp(name, "case")) {
		if (a.n != 3 || blobval_type(a.v[2]) != BLOBVAL_TYPE_TABLE) {
			error(ctx, "wrong arguments", stmt);
			return 0;
		}
		std::string v;
		if (!operand_var(ctx, vars, a.v[1], v))
			return 0;
		blob_attr *pos;
		size_t rem;
		blobval_for_each_attr(pos, a.v[2], rem)
		{
			if (v == blobval_name(pos))
				return run_block(ctx, pos, vars);
		}
		return 0;
	}
	if (ctx->ops && ctx->ops->command)
		ctx->ops->command(ctx, name, stmt, vars);
	return 1;
}

int run_block(rules_ctx *ctx, blob_attr *block, blob_attr *vars)
{
	if (!is_array(block)) {
		error(ctx, "invalid block", block);
		return 0;
	}
	if (ctx->depth >= RULES_MAX_DEPTH) {
		error(ctx, "nested too deeply", block);
		return 0;
	}
	blob_attr *first = nullptr, *pos;
	size_t rem;
	blobval_for_each_attr(pos, block, rem)
	{
		first = pos;
		break;
	}
	if (!first)
		return 0;
	int n = 0;
	ctx->depth++;
	if (blobval_type(first) == BLOBVAL_TYPE_STRING) {
		n = run_statement(ctx, block, vars);
	} else {
		blobval_for_each_attr(pos, block, rem)
		{
			if (is_array(pos))
				n += run_statement(ctx, pos, vars);
			else
				error(ctx, "invalid statement", pos);
		}
	}
	ctx->depth--;
	return n;
}

} // namespace

extern "C" {

const char *rules_var(rules_ctx *ctx, blob_attr *vars, const char *name)
{
	blob_attr *pos, *found = nullptr;
	size_t rem;
	if (vars) {
		// a message is an outer attribute; an event's data a blobval table
		blobval_for_each_attr(pos, vars, rem)
		{
			if (blobval_namelen(pos) && !strcmp(blobval_name(pos), name))
				found = pos;
		}
	}
	if (found) {
		const char *t = literal(ctx, found);
		if (t)
			return t;
	}
	if (ctx->ops && ctx->ops->var)
		return ctx->ops->var(ctx, name, vars);
	return nullptr;
}

char *rules_expand(rules_ctx *ctx, blob_attr *vars, const char *str)
{
	std::string out;
	try {
		for (const char *p = str; *p;) {
			const char *end;
			if (*p != '%' || !(end = strchr(p + 1, '%'))) {
				out += *p++;
				continue;
			}
			if (end == p + 1) {
				out += '%';
			} else {
				std::string name(p + 1, end);
				const char *v = rules_var(ctx, vars, name.c_str());
				if (v)
					out += v;
			}
			p = end + 1;
		}
	} catch (...) {
		return nullptr;
	}
	return strdup(out.c_str());
}

bool rules_event_match(const char *pattern, const char *event)
{
	return !strcmp(pattern, event) || fnmatch(pattern, event, 0) == 0;
}

bool rules_condition(rules_ctx *ctx, blob_attr *cond, blob_attr *vars)
{
	try {
		return eval(ctx, cond, vars);
	} catch (...) {
		return false;
	}
}

int rules_run(rules_ctx *ctx, blob_attr *block, blob_attr *vars)
{
	if (!is_array(block))
		return -1;
	ctx->depth = 0;
	try {
		return run_block(ctx, block, vars);
	} catch (...) {
		return -1;
	}
}

} // extern "C"
