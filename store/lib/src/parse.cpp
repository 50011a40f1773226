#include "parse.h"
#include "tokenizer.h"

#include <cstring>

namespace dalk
{

namespace
{

struct parser {
	dalk_context *ctx;
	const char *name;
	bool single;
	std::vector<dalk_package *> &out;
	dalk_package *pkg = nullptr;
	dalk_section *sec = nullptr;
	dalk_section *anon = nullptr; // anonymous section awaiting its name
	bool done = false;

	void end_section()
	{
		if (anon)
			name_anonymous(anon, static_cast<unsigned int>(anon_ordinal));
		anon = nullptr;
		sec = nullptr;
	}
	size_t anon_ordinal = 0;

	// nullptr on success, else the reason of a bad line.
	const char *line(const token_line &l)
	{
		const std::vector<std::string> &w = l.words;
		const std::string &cmd = w[0];
		if (cmd == "package") {
			if (w.size() != 2)
				return w.size() < 2 ? "missing argument" : "too many arguments";
			if (name) {
				if (pkg && (!dalk_list_empty(&pkg->sections) || seen_package)) {
					done = true;
					return nullptr;
				}
				seen_package = true;
				if (!pkg)
					start_package(name);
				return nullptr;
			}
			if (!valid_package_name(w[1]))
				return "invalid package name";
			if (pkg && single) {
				done = true;
				return nullptr;
			}
			start_package(w[1]);
			return nullptr;
		}
		if (cmd == "config") {
			if (w.size() < 2)
				return "missing argument";
			if (w.size() > 3)
				return "too many arguments";
			if (!valid_type_name(w[1]))
				return "invalid section type";
			bool anonymous = w.size() == 2 || w[2].empty();
			if (!anonymous && !valid_name(w[2]))
				return "invalid section name";
			if (!pkg) {
				if (!name)
					return "no package";
				start_package(name);
			}
			end_section();
			if (!anonymous) {
				// A repeated name continues the earlier section with the
				// later type, so nothing written under either is lost.
				if (dalk_section *s = find_section(pkg, w[2])) {
					char *t = xstrdup(w[1]);
					free(s->type);
					s->type = t;
					sec = s;
					return nullptr;
				}
			}
			sec = section_new(pkg, w[1], anonymous ? "" : w[2], anonymous);
			if (anonymous) {
				anon = sec;
				anon_ordinal = pkg->n_section - 1;
			}
			return nullptr;
		}
		if (cmd == "option" || cmd == "list") {
			if (w.size() < 3)
				return "missing argument";
			if (w.size() > 3)
				return "too many arguments";
			if (!sec)
				return "option outside a section";
			if (!valid_option_name(w[1]))
				return "invalid option name";
			// A repeated name replaces the earlier value in its place.
			dalk_option *o = find_option(sec, w[1]);
			if (cmd == "option" && o && o->type == DALK_TYPE_STRING) {
				char *v = xstrdup(w[2]);
				free(o->v.string);
				o->v.string = v;
				return nullptr;
			}
			if (cmd == "list" && o && o->type == DALK_TYPE_LIST) {
				option_add_item(o, w[2]);
				return nullptr;
			}
			dalk_option *n = cmd == "option" ? option_new_string(sec, w[1], w[2])
			                                 : option_new_list(sec, w[1]);
			if (o) {
				list_del(&n->e.list);
				list_insert_before(&o->e.list, &n->e.list);
				option_free(o);
			}
			if (cmd == "list")
				option_add_item(n, w[2]);
			return nullptr;
		}
		return "invalid command";
	}
	bool seen_package = false;

	void start_package(std::string_view n)
	{
		end_section();
		pkg = package_new(ctx, n);
		try {
			out.push_back(pkg);
		} catch (...) {
			package_free(pkg);
			pkg = nullptr;
			throw;
		}
	}
};

} // namespace

int parse_text(dalk_context *ctx, std::string_view text, const char *name, bool single,
               std::vector<dalk_package *> &out)
{
	bool strict = ctx->flags & DALK_FLAG_STRICT;
	parser ps{ctx, name, single, out};
	tokenizer tk(text);
	token_line l;
	ctx->pctx = {};
	try {
		if (name)
			ps.start_package(name);
		while (!ps.done) {
			int r = tk.next(l);
			if (r == 0)
				break;
			if (r < 0) {
				if (strict) {
					ctx->pctx = {tk.error_line(), tk.error_byte(),
					             tk.error_reason()};
					throw error{DALK_ERR_PARSE};
				}
				if (!tk.resync())
					break;
				continue;
			}
			if (const char *why = ps.line(l)) {
				if (strict) {
					ctx->pctx = {l.line, 0, why};
					throw error{DALK_ERR_PARSE};
				}
			}
		}
		ps.end_section();
	} catch (...) {
		for (dalk_package *p : out)
			package_free(p);
		out.clear();
		throw;
	}
	return DALK_OK;
}

bool read_stream(FILE *f, std::string &out)
{
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	return !ferror(f);
}

} // namespace dalk

using namespace dalk;

extern "C" int dalk_import(dalk_context *ctx, FILE *stream, const char *name,
                           dalk_package **package, bool single)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_import", [&]() -> int {
		if (!stream || (name && !valid_package_name(name)))
			return DALK_ERR_INVAL;
		if (name && find_element(&ctx->root, name))
			return DALK_ERR_DUPLICATE;
		std::string text;
		if (!read_stream(stream, text))
			throw io_error();
		std::vector<dalk_package *> pkgs;
		parse_text(ctx, text, name, single, pkgs);
		// Keep the set consistent: refuse the whole stream when one of its
		// packages is loaded already.
		for (size_t i = 0; i < pkgs.size(); i++) {
			bool dup = find_element(&ctx->root, pkgs[i]->e.name) != nullptr;
			for (size_t j = 0; j < i && !dup; j++)
				dup = !strcmp(pkgs[i]->e.name, pkgs[j]->e.name);
			if (dup) {
				for (dalk_package *p : pkgs)
					package_free(p);
				return DALK_ERR_DUPLICATE;
			}
		}
		for (dalk_package *p : pkgs)
			list_add_tail(&ctx->root, &p->e.list);
		if (package)
			*package = pkgs.empty() ? nullptr : pkgs.front();
		return DALK_OK;
	});
}
