// Committing staged changes into the configuration directory, and
// reverting them.
//
// A commit holds the configuration directory's lock for its whole run, so
// concurrent writers take turns and each starts from the file its
// predecessor wrote. The new package goes to a temporary file in the same
// directory that is synced and then renamed over the old one, and the
// directory is synced after the rename: whenever the writer dies, the
// package is either the old or the new file, and its staged changes are
// applied once (aside.h).
#include "aside.h"
#include "delta.h"
#include "file_write.h"
#include "load.h"
#include "lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dalk
{

namespace
{

// Reload a loaded package by name after its files changed.
dalk_package *reload(dalk_context *ctx, dalk_package *p)
{
	std::string name = p->e.name;
	package_free(p);
	dalk_package *n = load_package(ctx, name.c_str(), false);
	list_add_tail(&ctx->root, &n->e.list);
	return n;
}

} // namespace

} // namespace dalk

using namespace dalk;

extern "C" {

int dalk_commit(dalk_context *ctx, dalk_package **pp, bool overwrite)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_commit", [&]() -> int {
		if (!pp || !*pp)
			return DALK_ERR_INVAL;
		dalk_package *p = *pp;
		std::string name = p->e.name;
		if (!overwrite && !dalk_list_empty(&p->delta)) {
			if (int r = dalk_save(ctx, p))
				return r;
		}
		dir_lock conf;
		if (!conf.lock(ctx->confdir, true, true))
			throw io_error();
		dir_lock save;
		bool have_save = save.lock(ctx->savedir, true, false);
		finish_commits(ctx, name.c_str(), conf.fd(), have_save ? save.fd() : -1);
		std::string data;
		bool drop_delta = !overwrite || p->path;
		if (overwrite) {
			format_package(data, p, false, false);
		} else {
			dalk_package *fresh = load_package(ctx, name.c_str(), true, have_save);
			try {
				format_package(data, fresh, false, false);
			} catch (...) {
				package_free(fresh);
				throw;
			}
			package_free(fresh);
		}
		commit_package(ctx, name.c_str(), data, conf.fd(),
		               drop_delta && have_save ? save.fd() : -1);
		save.unlock();
		conf.unlock();
		if (p->path) {
			*pp = reload(ctx, p);
		} else {
			// An imported package is now the file on disk.
			delta_list_free(&p->delta);
			p->path = xstrdup(package_file(ctx, name.c_str()));
		}
		return DALK_OK;
	});
}

int dalk_revert(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_revert", [&]() -> int {
		if (!ptr)
			return DALK_ERR_INVAL;
		const char *pkg = ptr->p ? ptr->p->e.name : ptr->package;
		if (!pkg || !valid_package_name(pkg))
			return DALK_ERR_INVAL;
		std::string name = pkg;
		std::string section = ptr->s ? ptr->s->e.name : ptr->section ? ptr->section : "";
		std::string option = ptr->option ? ptr->option : "";
		dir_lock save;
		if (save.lock(ctx->savedir, true, false)) {
			std::string f = delta_file(ctx->savedir, name.c_str());
			std::string text;
			if (section.empty()) {
				if (unlink(f.c_str()) < 0 && errno != ENOENT)
					throw io_error();
			} else if (read_delta_file(ctx->savedir, name.c_str(), text, true)) {
				dalk_list all;
				list_init(&all);
				std::string keep;
				try {
					parse_delta(text, &all);
					dalk_foreach_element(&all, e)
					{
						dalk_delta *d = dalk_to_delta(e);
						bool match = section == d->section &&
						             (option.empty() ||
						              (d->e.name && option == d->e.name));
						if (!match)
							format_delta(keep, d);
					}
				} catch (...) {
					delta_list_free(&all);
					throw;
				}
				delta_list_free(&all);
				if (keep.empty()) {
					if (unlink(f.c_str()) < 0 && errno != ENOENT)
						throw io_error();
				} else {
					std::string tmp = write_temp(f + ".", keep, 0600);
					if (rename(tmp.c_str(), f.c_str()) < 0) {
						error e = io_error();
						unlink(tmp.c_str());
						throw e;
					}
				}
			}
			save.unlock();
		}
		auto *p = dalk_to_package(find_element(&ctx->root, name));
		ptr->p = nullptr;
		ptr->s = nullptr;
		ptr->o = nullptr;
		if (p && p->path) {
			try {
				ptr->p = reload(ctx, p);
			} catch (const error &e) {
				// Reverted changes were all there was of the package.
				if (e.code != DALK_ERR_NOTFOUND)
					throw;
				return DALK_OK;
			}
			if (!section.empty())
				ptr->s = find_section(ptr->p, section);
			if (ptr->s && !option.empty())
				ptr->o = find_option(ptr->s, option);
		}
		return DALK_OK;
	});
}

} // extern "C"
