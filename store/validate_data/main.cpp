// validate_data: check configuration values against datatypes.
//
//   validate_data <datatype> <value>
//   validate_data [-c <dir>] [-p <dir>] [-P <dir>] <package> <type> <section>
//                 <option>[:<datatype>[:<default>]]...
//
// The second form prints one shell assignment per option, option='value';
// with the option's value (list items joined by blanks) or, when it is
// missing or invalid, the default; booleans are printed as 0 or 1. Option names are checked before
// they are printed and values are single-quoted, so the output is safe to evaluate. Exit status: 0
// when every value passed, 1 when one failed, 2 on bad arguments (nothing printed then).
#include <libdalk/dalk.h>
#include <libdalk/validate.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct spec {
	std::string option;
	std::string expr;
	std::string def;
	dalk_datatype *type = nullptr;
};

bool option_name(const std::string &s)
{
	if (s.empty())
		return false;
	for (char c : s)
		if (!(isalnum(static_cast<unsigned char>(c)) || c == '_'))
			return false;
	return true;
}

// "option:datatype:default": the datatype ends at the first ':' outside
// quotes and parentheses, the default is the rest.
bool split_spec(const char *text, spec &out)
{
	const char *colon = strchr(text, ':');
	out.option.assign(text, colon ? static_cast<size_t>(colon - text) : strlen(text));
	if (!option_name(out.option))
		return false;
	out.expr = "string";
	if (!colon)
		return true;
	const char *p = colon + 1;
	int depth = 0;
	char quote = 0;
	const char *q = p;
	for (; *q; q++) {
		if (quote) {
			if (*q == '\\' && q[1])
				q++;
			else if (*q == quote)
				quote = 0;
		} else if (*q == '"' || *q == '\'') {
			quote = *q;
		} else if (*q == '(') {
			depth++;
		} else if (*q == ')') {
			depth--;
		} else if (*q == ':' && depth == 0) {
			break;
		}
	}
	if (q > p)
		out.expr.assign(p, static_cast<size_t>(q - p));
	if (*q == ':')
		out.def = q + 1;
	return true;
}

std::string quoted(const std::string &v)
{
	std::string out = "'";
	for (char c : v) {
		if (c == '\'')
			out += "'\\''";
		else
			out += c;
	}
	out += "'";
	return out;
}

// The words a bool accepts, as 0 or 1, so that scripts test plain numbers;
// anything else (an odd default) is left as written.
std::string bool_value(const std::string &v)
{
	static const char *const off[] = {"0", "off", "false", "no", "disabled"};
	static const char *const on[] = {"1", "on", "true", "yes", "enabled"};
	for (const char *w : off)
		if (v == w)
			return "0";
	for (const char *w : on)
		if (v == w)
			return "1";
	return v;
}

bool is_bool_type(const std::string &expr)
{
	size_t a = expr.find_first_not_of(" \t"), b = expr.find_last_not_of(" \t");
	if (a == std::string::npos)
		return false;
	std::string t = expr.substr(a, b - a + 1);
	return t == "bool" || t == "boolean";
}

int usage()
{
	fprintf(stderr, "Usage: validate_data <datatype> <value>\n"
	                "       validate_data [-c <dir>] [-p <dir>] [-P <dir>] <package> <type> "
	                "<section> <option>[:<datatype>[:<default>]]...\n");
	return 2;
}

int check_value(const char *expr, const char *value)
{
	int r = dalk_validate(expr, value);
	if (r < 0) {
		fprintf(stderr, "validate_data: invalid datatype '%s'\n", expr);
		return 2;
	}
	if (r) {
		fprintf(stderr, "validate_data: '%s' is not a valid %s\n", value, expr);
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::unique_ptr<dalk_context, void (*)(dalk_context *)> ctx(dalk_alloc_context(),
	                                                            dalk_free_context);
	if (!ctx) {
		fprintf(stderr, "validate_data: Out of memory\n");
		return 2;
	}
	int i = 1;
	// Directory options mirror those of dalk; only as leading pairs, as
	// specifications never start with '-'.
	for (; i + 1 < argc; i += 2) {
		const char *o = argv[i];
		int r;
		if (!strcmp(o, "-c"))
			r = dalk_set_confdir(ctx.get(), argv[i + 1]);
		else if (!strcmp(o, "-p"))
			r = dalk_set_savedir(ctx.get(), argv[i + 1]);
		else if (!strcmp(o, "-P")) {
			r = dalk_add_delta_path(ctx.get(), ctx->savedir);
			if (r == DALK_ERR_DUPLICATE)
				r = DALK_OK;
			if (!r)
				r = dalk_set_savedir(ctx.get(), argv[i + 1]);
		} else
			break;
		if (r)
			return usage();
	}
	int n = argc - i;
	if (n == 2)
		return check_value(argv[i], argv[i + 1]);
	if (n < 3)
		return usage();
	const char *package = argv[i], *type = argv[i + 1], *section = argv[i + 2];
	std::vector<spec> specs(static_cast<size_t>(n - 3));
	int rc = 0;
	for (size_t k = 0; k < specs.size(); k++) {
		spec &s = specs[k];
		const char *text = argv[i + 3 + static_cast<int>(k)];
		if (!split_spec(text, s)) {
			fprintf(stderr, "validate_data: invalid option rule '%s'\n", text);
			rc = 2;
			continue;
		}
		s.type = dalk_datatype_parse(s.expr.c_str());
		if (!s.type) {
			fprintf(stderr, "validate_data: invalid datatype '%s'\n", s.expr.c_str());
			rc = 2;
		}
	}
	struct cleanup {
		std::vector<spec> &v;
		~cleanup()
		{
			for (spec &s : v)
				dalk_datatype_free(s.type);
		}
	} free_specs{specs};
	if (rc)
		return rc;

	// The section; a missing package or section leaves every option at its default.
	std::string path = std::string(package) + "." + section;
	dalk_ptr ptr{};
	std::string buf = path;
	dalk_section *sec = nullptr;
	int r = dalk_lookup_ptr(ctx.get(), &ptr, buf.data(), true);
	if (r == DALK_ERR_INVAL) {
		fprintf(stderr, "validate_data: invalid section '%s'\n", path.c_str());
		return 2;
	}
	if (r == DALK_OK)
		sec = ptr.s;
	else if (r != DALK_ERR_NOTFOUND) {
		dalk_perror(ctx.get(), "validate_data");
		return 2;
	}
	if (sec && *type && strcmp(sec->type, type) != 0) {
		fprintf(stderr, "validate_data: %s is of type %s, not %s\n", path.c_str(),
		        sec->type, type);
		sec = nullptr;
		rc = 1;
	}

	std::string out;
	for (spec &s : specs) {
		dalk_option *o =
		        sec ? dalk_lookup_option(ctx.get(), sec, s.option.c_str()) : nullptr;
		std::string value = s.def;
		if (o) {
			std::vector<std::string> items;
			if (o->type == DALK_TYPE_STRING) {
				items.emplace_back(o->v.string);
			} else {
				dalk_foreach_item(o, e) items.emplace_back(e->name);
			}
			std::string joined;
			bool ok = true;
			for (const std::string &it : items) {
				if (!joined.empty())
					joined += ' ';
				joined += it;
				ok = ok && dalk_datatype_check(s.type, it.c_str());
			}
			if (ok) {
				value = joined;
			} else {
				fprintf(stderr, "%s.%s=%s validation failed\n", path.c_str(),
				        s.option.c_str(), joined.c_str());
				rc = 1;
			}
		}
		if (is_bool_type(s.expr))
			value = bool_value(value);
		out += s.option + "=" + quoted(value) + ";\n";
	}
	fputs(out.c_str(), stdout);
	return rc;
}
