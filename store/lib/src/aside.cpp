#include "aside.h"
#include "delta.h"
#include "file_write.h"
#include "load.h"
#include "parse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dalk
{

namespace
{

const size_t random_len = 6; // the XXXXXX of mkostemp

std::string temp_prefix(const char *name)
{
	return std::string(".") + name + ".dalk-";
}

std::string aside_prefix(const char *name)
{
	return std::string(".") + name + ".commit-";
}

std::string dir_tag(int dirfd)
{
	struct stat st;
	if (fstat(dirfd, &st) < 0)
		throw io_error();
	char tag[64];
	snprintf(tag, sizeof(tag), "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
	         static_cast<unsigned long long>(st.st_ino));
	return tag;
}

std::string in_dir(const char *dir, const std::string &file)
{
	return std::string(dir) + "/" + file;
}

// Names in `dir` that are `prefix` and a tail of `tail_len` characters.
std::vector<std::string> tails(const char *dir, const std::string &prefix, size_t tail_len)
{
	std::vector<std::string> out;
	DIR *d = opendir(dir);
	if (!d)
		return out;
	while (dirent *de = readdir(d)) {
		if (!strncmp(de->d_name, prefix.c_str(), prefix.size()) &&
		    strlen(de->d_name) == prefix.size() + tail_len)
			out.emplace_back(de->d_name + prefix.size());
	}
	closedir(d);
	return out;
}

// The waiting package file tied to the aside with random part `r`.
std::string waiting_file(dalk_context *ctx, const char *name, const std::string &r,
                         const std::string &tag)
{
	return in_dir(ctx->confdir, temp_prefix(name) + r + "." + tag);
}

std::string read_file(const std::string &path)
{
	std::string text;
	FILE *f = fopen(path.c_str(), "re");
	if (!f)
		throw io_error();
	bool ok = read_stream(f, text);
	int err = errno;
	fclose(f);
	if (!ok)
		throw error{DALK_ERR_IO, nullptr, err};
	return text;
}

mode_t package_mode(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
}

std::string temp_package(dalk_context *ctx, const char *name, const std::string &data)
{
	return write_temp(in_dir(ctx->confdir, temp_prefix(name)), data,
	                  package_mode(package_file(ctx, name)));
}

void rename_or_throw(const std::string &from, const std::string &to)
{
	if (rename(from.c_str(), to.c_str()) < 0)
		throw io_error();
}

} // namespace

void commit_package(dalk_context *ctx, const char *name, const std::string &data, int conffd,
                    int savefd)
{
	std::string path = package_file(ctx, name);
	std::string tmp = temp_package(ctx, name, data);
	if (savefd < 0) {
		if (rename(tmp.c_str(), path.c_str()) < 0) {
			error e = io_error();
			unlink(tmp.c_str());
			throw e;
		}
		sync_dir(conffd);
		return;
	}
	std::string r = tmp.substr(tmp.size() - random_len);
	std::string waiting = tmp + "." + dir_tag(savefd);
	std::string delta = delta_file(ctx->savedir, name);
	std::string aside = in_dir(ctx->savedir, aside_prefix(name) + r);
	if (rename(tmp.c_str(), waiting.c_str()) < 0) {
		error e = io_error();
		unlink(tmp.c_str());
		throw e;
	}
	bool moved = rename(delta.c_str(), aside.c_str()) == 0;
	if (!moved && errno != ENOENT) {
		error e = io_error();
		unlink(waiting.c_str());
		throw e;
	}
	if (moved)
		sync_dir(savefd);
	if (rename(waiting.c_str(), path.c_str()) < 0) {
		error e = io_error();
		// Undone whole, or left for the next commit to finish.
		if (!moved || rename(aside.c_str(), delta.c_str()) == 0)
			unlink(waiting.c_str());
		throw e;
	}
	sync_dir(conffd);
	// The commit is done; an aside left here is dropped by the next one.
	if (moved)
		unlink(aside.c_str());
}

void finish_commits(dalk_context *ctx, const char *name, int conffd, int savefd)
{
	std::string tag = savefd >= 0 ? dir_tag(savefd) : "";
	std::vector<std::string> asides;
	if (savefd >= 0)
		asides = tails(ctx->savedir, aside_prefix(name), random_len);
	for (const std::string &r : asides) {
		std::string aside = in_dir(ctx->savedir, aside_prefix(name) + r);
		std::string waiting = waiting_file(ctx, name, r, tag);
		if (access(waiting.c_str(), F_OK) == 0) {
			// Redone on the package as it is now: a writer of another delta
			// directory may have committed since.
			dalk_package *p = load_with_delta(ctx, name, read_file(aside));
			std::string data;
			try {
				format_package(data, p, false, false);
			} catch (...) {
				package_free(p);
				throw;
			}
			package_free(p);
			std::string tmp = temp_package(ctx, name, data);
			if (rename(tmp.c_str(), waiting.c_str()) < 0) {
				error e = io_error();
				unlink(tmp.c_str());
				throw e;
			}
			rename_or_throw(waiting, package_file(ctx, name));
			sync_dir(conffd);
		}
		if (unlink(aside.c_str()) < 0 && errno != ENOENT)
			throw io_error();
	}
	if (!asides.empty())
		sync_dir(savefd);
	// Files being written when their writer died, and waiting ones of this
	// delta directory whose aside is gone.
	std::string prefix = temp_prefix(name);
	std::string own = "." + tag;
	DIR *d = opendir(ctx->confdir);
	if (!d)
		return;
	std::vector<std::string> stale;
	while (dirent *de = readdir(d)) {
		size_t len = strlen(de->d_name);
		if (strncmp(de->d_name, prefix.c_str(), prefix.size()) != 0)
			continue;
		size_t rest = len - prefix.size();
		if (rest == random_len || (!tag.empty() && rest == random_len + own.size() &&
		                           own == de->d_name + len - own.size()))
			stale.push_back(in_dir(ctx->confdir, de->d_name));
	}
	closedir(d);
	for (const std::string &f : stale)
		unlink(f.c_str());
}

std::string pending_commits(dalk_context *ctx, const char *name, int savefd)
{
	std::string text;
	std::string tag;
	for (const std::string &r : tails(ctx->savedir, aside_prefix(name), random_len)) {
		if (tag.empty())
			tag = dir_tag(savefd);
		if (access(waiting_file(ctx, name, r, tag).c_str(), F_OK) == 0)
			text += read_file(in_dir(ctx->savedir, aside_prefix(name) + r));
	}
	return text;
}

} // namespace dalk
