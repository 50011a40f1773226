// Loading and unloading packages, and the list of packages on disk.
#include "load.h"
#include "aside.h"
#include "delta.h"
#include "lock.h"
#include "parse.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace dalk
{

std::string package_file(dalk_context *ctx, const char *name)
{
	std::string f = ctx->confdir;
	f.push_back('/');
	f.append(name);
	return f;
}

namespace
{

// Apply staged text, keeping the records in `keep` if given.
void apply_text(dalk_context *ctx, dalk_package *p, std::string_view text, dalk_list *keep)
{
	dalk_list tmp;
	list_init(&tmp);
	try {
		parse_delta(text, &tmp);
		apply_delta(ctx, p, &tmp);
	} catch (...) {
		delta_list_free(&tmp);
		throw;
	}
	if (keep) {
		while (!dalk_list_empty(&tmp)) {
			dalk_list *n = tmp.next;
			list_del(n);
			list_add_tail(keep, n);
		}
	}
	delta_list_free(&tmp);
}

// Apply the delta file of `dir`, keeping the records in `keep` if given.
bool apply_dir(dalk_context *ctx, dalk_package *p, const char *dir, dalk_list *keep, bool locked)
{
	std::string text;
	if (!read_delta_file(dir, p->e.name, text, locked))
		return false;
	apply_text(ctx, p, text, keep);
	return true;
}

// The package file parsed; `found` tells whether it exists.
dalk_package *read_package(dalk_context *ctx, const char *name, bool &found)
{
	std::string path = package_file(ctx, name);
	std::string text;
	found = false;
	if (FILE *f = fopen(path.c_str(), "re")) {
		bool ok = read_stream(f, text);
		int err = errno;
		fclose(f);
		if (!ok)
			throw error{DALK_ERR_IO, nullptr, err};
		found = true;
	} else if (errno != ENOENT) {
		throw io_error();
	}
	std::vector<dalk_package *> pkgs;
	parse_text(ctx, text, name, true, pkgs);
	dalk_package *p = pkgs.front();
	try {
		p->path = xstrdup(path);
	} catch (...) {
		package_free(p);
		throw;
	}
	return p;
}

} // namespace

dalk_package *load_package(dalk_context *ctx, const char *name, bool savedir_only, bool locked)
{
	// The package and the delta directory are read under its lock, so that
	// a commit is seen whole or not at all.
	dir_lock lk;
	bool have_lock = locked || lk.lock(ctx->savedir, false, false);
	std::string pending;
	if (have_lock && !locked)
		pending = pending_commits(ctx, name, lk.fd());
	bool found;
	dalk_package *p = read_package(ctx, name, found);
	try {
		if (!savedir_only) {
			dalk_foreach_element(&ctx->delta_path, e)
			{
				if (strcmp(e->name, ctx->savedir) != 0)
					found |= apply_dir(ctx, p, e->name, nullptr, false);
			}
		}
		// A commit cut short: its changes are committed, not staged.
		if (!pending.empty()) {
			apply_text(ctx, p, pending, nullptr);
			found = true;
		}
		bool keep = ctx->flags & DALK_FLAG_SAVED_DELTA;
		found |= apply_dir(ctx, p, ctx->savedir, keep ? &p->saved_delta : nullptr,
		                   have_lock);
		if (!found)
			throw error{DALK_ERR_NOTFOUND};
	} catch (...) {
		package_free(p);
		throw;
	}
	return p;
}

dalk_package *load_with_delta(dalk_context *ctx, const char *name, std::string_view delta)
{
	bool found;
	dalk_package *p = read_package(ctx, name, found);
	try {
		apply_text(ctx, p, delta, nullptr);
	} catch (...) {
		package_free(p);
		throw;
	}
	return p;
}

} // namespace dalk

using namespace dalk;

extern "C" {

int dalk_load(dalk_context *ctx, const char *name, dalk_package **package)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_load", [&]() -> int {
		if (!name || !valid_package_name(name))
			return DALK_ERR_INVAL;
		if (find_element(&ctx->root, name))
			return DALK_ERR_DUPLICATE;
		dalk_package *p = load_package(ctx, name, false);
		list_add_tail(&ctx->root, &p->e.list);
		if (package)
			*package = p;
		return DALK_OK;
	});
}

int dalk_unload(dalk_context *ctx, dalk_package *p)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!p)
		return set_error(ctx, DALK_ERR_INVAL, "dalk_unload");
	package_free(p);
	return DALK_OK;
}

int dalk_list_configs(dalk_context *ctx, char ***list)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_list_configs", [&]() -> int {
		if (!list)
			return DALK_ERR_INVAL;
		*list = nullptr;
		DIR *d = opendir(ctx->confdir);
		if (!d)
			return DALK_ERR_NOTFOUND;
		std::vector<std::string> names;
		try {
			while (dirent *de = readdir(d)) {
				if (!valid_package_name(de->d_name))
					continue;
				struct stat st;
				std::string f = package_file(ctx, de->d_name);
				if (stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode))
					names.emplace_back(de->d_name);
			}
		} catch (...) {
			closedir(d);
			throw;
		}
		closedir(d);
		std::sort(names.begin(), names.end());
		// One block: the pointer array followed by the strings.
		size_t size = (names.size() + 1) * sizeof(char *);
		for (auto &n : names)
			size += n.size() + 1;
		char **arr = static_cast<char **>(malloc(size));
		if (!arr)
			return DALK_ERR_MEM;
		char *s = reinterpret_cast<char *>(arr + names.size() + 1);
		for (size_t i = 0; i < names.size(); i++) {
			arr[i] = s;
			memcpy(s, names[i].c_str(), names[i].size() + 1);
			s += names[i].size() + 1;
		}
		arr[names.size()] = nullptr;
		*list = arr;
		return DALK_OK;
	});
}

} // extern "C"
