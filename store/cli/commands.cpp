// The commands of dalk. Each changing command stages its change in the
// delta directory at once; commit writes the packages.
#include "cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace
{

// The packages with staged changes in the delta directory, and those with
// a commit cut short (".<package>.commit-XXXXXX" beside the deltas).
std::vector<std::string> staged_packages(cli &c)
{
	std::vector<std::string> names;
	DIR *d = opendir(c.ctx->savedir);
	if (!d)
		return names;
	std::set<std::string> sorted;
	while (dirent *de = readdir(d)) {
		std::string aside = de->d_name;
		size_t at = aside.rfind(".commit-");
		if (aside[0] == '.' && at != std::string::npos && at > 1 &&
		    aside.size() == at + 8 + 6)
			aside = aside.substr(1, at - 1);
		const char *n = aside.c_str();
		bool ok = *n != '\0';
		for (const char *q = n; *q && ok; q++)
			ok = (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') ||
			     (*q >= '0' && *q <= '9') || *q == '_' || *q == '-';
		std::string f = std::string(c.ctx->savedir) + "/" + de->d_name;
		struct stat st;
		if (ok && stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
			sorted.insert(n);
	}
	closedir(d);
	names.assign(sorted.begin(), sorted.end());
	return names;
}

// A section or option that must exist: named without a value.
int lookup_existing(cli &c, const std::string &text, ptr_arg &out)
{
	if (int r = lookup(c, text, out))
		return r;
	const dalk_ptr &p = out.ptr;
	if (p.value || !p.section)
		return DALK_ERR_INVAL;
	if (!(p.flags & DALK_LOOKUP_COMPLETE))
		return DALK_ERR_NOTFOUND;
	return DALK_OK;
}

dalk_package *loaded(cli &c, const char *name)
{
	dalk_element *e = nullptr;
	dalk_lookup_next(c.ctx, &e, &c.ctx->root, name);
	return dalk_to_package(e);
}

int load(cli &c, const std::string &name, dalk_package **p)
{
	*p = loaded(c, name.c_str());
	if (*p)
		return DALK_OK;
	return dalk_load(c.ctx, name.c_str(), p);
}

int cmd_get(cli &c, const args &a)
{
	ptr_arg pa;
	if (int r = lookup_existing(c, a[1], pa))
		return fail(c, r);
	dalk_ptr &p = pa.ptr;
	if (!p.option) {
		printf("%s\n", p.s->type);
		return 0;
	}
	if (p.o->type == DALK_TYPE_STRING) {
		printf("%s\n", p.o->v.string);
		return 0;
	}
	bool first = true;
	dalk_foreach_item(p.o, e)
	{
		printf("%s%s", first ? "" : " ", e->name);
		first = false;
	}
	printf("\n");
	return 0;
}

int save(cli &c, dalk_package *p)
{
	if (int r = dalk_save(c.ctx, p))
		return fail(c, r);
	return 0;
}

// set, add_list, del_list, rename and reorder: a pointer with a value.
int cmd_change(cli &c, const args &a)
{
	ptr_arg pa;
	if (int r = lookup(c, a[1], pa))
		return fail(c, r);
	dalk_ptr &p = pa.ptr;
	const std::string &cmd = a[0];
	if (!p.value || !p.section)
		return fail(c, DALK_ERR_INVAL);
	bool need_option = cmd == "add_list" || cmd == "del_list";
	if (need_option && !p.option)
		return fail(c, DALK_ERR_INVAL);
	// Only set may create a section, and only a named one.
	if (!p.s && (cmd != "set" || p.option || (p.flags & DALK_LOOKUP_EXTENDED)))
		return fail(c, DALK_ERR_NOTFOUND);
	int r;
	if (cmd == "set") {
		r = dalk_set(c.ctx, &p);
	} else if (cmd == "add_list") {
		r = dalk_add_list(c.ctx, &p);
	} else if (cmd == "del_list") {
		r = dalk_del_list(c.ctx, &p);
	} else if (cmd == "rename") {
		if (p.option && !p.o)
			return fail(c, DALK_ERR_NOTFOUND);
		r = dalk_rename(c.ctx, &p);
	} else {
		if (p.option)
			return fail(c, DALK_ERR_INVAL);
		char *end;
		errno = 0;
		long pos = strtol(p.value, &end, 10);
		if (!*p.value || *end || errno || pos < 0 || pos > INT_MAX)
			return fail(c, DALK_ERR_INVAL);
		r = dalk_reorder_section(c.ctx, p.s, static_cast<int>(pos));
	}
	if (r)
		return fail(c, r);
	return save(c, p.p);
}

int cmd_add(cli &c, const args &a)
{
	dalk_package *p;
	if (int r = load(c, a[1], &p))
		return fail(c, r);
	dalk_section *s;
	if (int r = dalk_add_section(c.ctx, p, a[2].c_str(), &s))
		return fail(c, r);
	std::string name = s->e.name;
	if (int r = save(c, p))
		return r;
	printf("%s\n", name.c_str());
	return 0;
}

int cmd_delete(cli &c, const args &a)
{
	ptr_arg pa;
	if (int r = lookup_existing(c, a[1], pa))
		return fail(c, r);
	dalk_ptr &p = pa.ptr;
	if (int r = dalk_delete(c.ctx, &p))
		return fail(c, r);
	return save(c, p.p);
}

int commit_one(cli &c, const std::string &name)
{
	dalk_package *p;
	if (int r = load(c, name, &p))
		return fail(c, r);
	if (int r = dalk_commit(c.ctx, &p, false))
		return fail(c, r);
	return 0;
}

int cmd_commit(cli &c, const args &a)
{
	if (a.size() > 1)
		return commit_one(c, a[1]);
	int rc = 0;
	for (const std::string &n : staged_packages(c))
		rc |= commit_one(c, n);
	return rc;
}

int cmd_revert(cli &c, const args &a)
{
	ptr_arg pa;
	pa.buf = a[1];
	dalk_ptr &p = pa.ptr;
	if (int r = dalk_parse_ptr(c.ctx, &p, pa.buf.data()))
		return fail(c, r);
	if (p.value)
		return fail(c, DALK_ERR_INVAL);
	if (p.section && p.section[0] == '@') {
		// The staged changes name the section itself.
		if (int r = dalk_lookup_ptr(c.ctx, &p, nullptr, true))
			return fail(c, r);
		if (!p.s)
			return fail(c, DALK_ERR_NOTFOUND);
	}
	if (int r = dalk_revert(c.ctx, &p))
		return fail(c, r);
	return 0;
}

int cmd_changes(cli &c, const args &a)
{
	std::vector<std::string> names;
	if (a.size() > 1)
		names.push_back(a[1]);
	else
		names = staged_packages(c);
	for (const std::string &n : names) {
		dalk_package *p;
		if (int r = load(c, n, &p))
			return fail(c, r);
		print_changes(p);
	}
	return 0;
}

int cmd_show(cli &c, const args &a)
{
	if (a.size() == 1) {
		char **list;
		if (int r = dalk_list_configs(c.ctx, &list))
			return fail(c, r);
		int rc = 0;
		for (char **n = list; *n && !rc; n++) {
			dalk_package *p;
			int r = load(c, *n, &p);
			if (r) {
				rc = fail(c, r);
				break;
			}
			dalk_foreach_section(p, s) print_section(c, p, s);
		}
		free(list);
		return rc;
	}
	ptr_arg pa;
	if (int r = lookup(c, a[1], pa))
		return fail(c, r);
	dalk_ptr &p = pa.ptr;
	if (p.value)
		return fail(c, DALK_ERR_INVAL);
	if (!(p.flags & DALK_LOOKUP_COMPLETE))
		return fail(c, DALK_ERR_NOTFOUND);
	if (p.o)
		print_option(p.p, p.s, p.o);
	else if (p.s)
		print_section(c, p.p, p.s);
	else
		dalk_foreach_section(p.p, s) print_section(c, p.p, s);
	return 0;
}

int cmd_export(cli &c, const args &a)
{
	std::vector<std::string> names;
	if (a.size() > 1) {
		names.push_back(a[1]);
	} else {
		char **list;
		if (int r = dalk_list_configs(c.ctx, &list))
			return fail(c, r);
		for (char **n = list; *n; n++)
			names.emplace_back(*n);
		free(list);
	}
	for (const std::string &n : names) {
		dalk_package *p;
		if (int r = load(c, n, &p))
			return fail(c, r);
		if (int r = dalk_export(c.ctx, stdout, p, true))
			return fail(c, r);
	}
	return 0;
}

int cmd_import(cli &c, const args &a)
{
	const char *name = a.size() > 1 ? a[1].c_str() : nullptr;
	if (name) {
		if (dalk_package *old = loaded(c, name))
			dalk_unload(c.ctx, old);
	}
	dalk_package *first;
	// Remember what was loaded, so that only the imported packages are written.
	std::set<dalk_package *> before;
	dalk_foreach_element(&c.ctx->root, e) before.insert(dalk_to_package(e));
	if (int r = dalk_import(c.ctx, c.input, name, &first, name != nullptr))
		return fail(c, r);
	std::vector<dalk_package *> imported;
	dalk_foreach_element(&c.ctx->root, e) if (!before.count(dalk_to_package(e)))
	        imported.push_back(dalk_to_package(e));
	for (dalk_package *p : imported) {
		if (int r = dalk_commit(c.ctx, &p, true))
			return fail(c, r);
	}
	return 0;
}

struct command {
	const char *name;
	int min_args, max_args; // after the command word
	int (*run)(cli &, const args &);
};

const command commands[] = {
        {"get", 1, 1, cmd_get},         {"set", 1, 1, cmd_change},
        {"add_list", 1, 1, cmd_change}, {"del_list", 1, 1, cmd_change},
        {"rename", 1, 1, cmd_change},   {"reorder", 1, 1, cmd_change},
        {"add", 2, 2, cmd_add},         {"delete", 1, 1, cmd_delete},
        {"commit", 0, 1, cmd_commit},   {"revert", 1, 1, cmd_revert},
        {"changes", 0, 1, cmd_changes}, {"show", 0, 1, cmd_show},
        {"export", 0, 1, cmd_export},   {"import", 0, 1, cmd_import},
};

} // namespace

int fail(cli &c, int err)
{
	if (!c.quiet) {
		c.ctx->err = err;
		std::string prefix = "dalk";
		if (!c.where.empty())
			prefix += ": " + c.where;
		dalk_perror(c.ctx, prefix.c_str());
	}
	return 1;
}

int lookup(cli &c, const std::string &text, ptr_arg &out)
{
	out.buf = text;
	return dalk_lookup_ptr(c.ctx, &out.ptr, out.buf.data(), true);
}

int run_command(cli &c, const args &a)
{
	for (const command &cmd : commands) {
		if (a[0] != cmd.name)
			continue;
		int n = static_cast<int>(a.size()) - 1;
		if (n < cmd.min_args || n > cmd.max_args)
			return c.in_batch ? fail(c, DALK_ERR_INVAL) : 255;
		return cmd.run(c, a);
	}
	return c.in_batch ? fail(c, DALK_ERR_INVAL) : 255;
}
