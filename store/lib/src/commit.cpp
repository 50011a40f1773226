// Committing staged changes into the configuration directory, and
// reverting them.
//
// A commit holds the configuration directory's lock for its whole run, so
// concurrent writers take turns and each starts from the file its
// predecessor wrote. The new package goes to a temporary file in the same
// directory that is synced and then renamed over the old one, and the
// directory is synced after the rename: whenever the writer dies, the
// package is either the old or the new file.
#include "delta.h"
#include "load.h"
#include "lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dalk {

namespace {

bool write_all(int fd, const std::string &data)
{
	size_t done = 0;
	while (done < data.size()) {
		ssize_t n = write(fd, data.data() + done, data.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

std::string temp_prefix(const char *name)
{
	return std::string(".") + name + ".dalk-";
}

// Temporary files of writers that died; only the lock holder writes them,
// so any found while holding the lock are stale.
void remove_stale(dalk_context *ctx, const char *name)
{
	DIR *d = opendir(ctx->confdir);
	if (!d)
		return;
	std::string prefix = temp_prefix(name);
	while (dirent *de = readdir(d)) {
		if (!strncmp(de->d_name, prefix.c_str(), prefix.size()) &&
		    strlen(de->d_name) == prefix.size() + 6) {
			std::string f = std::string(ctx->confdir) + "/" + de->d_name;
			unlink(f.c_str());
		}
	}
	closedir(d);
}

int replace_file(dalk_context *ctx, int dirfd, const char *name, const std::string &data)
{
	std::string path = package_file(ctx, name);
	std::string tmp = std::string(ctx->confdir) + "/" + temp_prefix(name) + "XXXXXX";
	mode_t mode = 0644;
	struct stat st;
	if (stat(path.c_str(), &st) == 0)
		mode = st.st_mode & 07777;
	int fd = mkostemp(tmp.data(), O_CLOEXEC);
	if (fd < 0)
		return DALK_ERR_IO;
	bool ok = write_all(fd, data) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
	ok = close(fd) == 0 && ok;
	if (ok)
		ok = rename(tmp.c_str(), path.c_str()) == 0;
	if (!ok) {
		unlink(tmp.c_str());
		return DALK_ERR_IO;
	}
	fsync(dirfd);
	return DALK_OK;
}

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
			return DALK_ERR_IO;
		remove_stale(ctx, name.c_str());
		dir_lock save;
		bool have_save = save.lock(ctx->savedir, true, false);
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
		if (int r = replace_file(ctx, conf.fd(), name.c_str(), data))
			return r;
		if (drop_delta && have_save) {
			std::string f = delta_file(ctx->savedir, name.c_str());
			if (unlink(f.c_str()) < 0 && errno != ENOENT)
				return DALK_ERR_IO;
		}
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
					return DALK_ERR_IO;
			} else if (read_delta_file(ctx->savedir, name.c_str(), text, true)) {
				dalk_list all;
				list_init(&all);
				std::string keep;
				try {
					parse_delta(text, &all);
					dalk_foreach_element(&all, e) {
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
						return DALK_ERR_IO;
				} else {
					std::string tmp = f + ".XXXXXX";
					int fd = mkostemp(tmp.data(), O_CLOEXEC);
					if (fd < 0)
						return DALK_ERR_IO;
					bool ok = write_all(fd, keep);
					ok = close(fd) == 0 && ok;
					if (!ok || rename(tmp.c_str(), f.c_str()) < 0) {
						unlink(tmp.c_str());
						return DALK_ERR_IO;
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
