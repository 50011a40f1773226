// A few kept descriptors of small files, checked against their path on
// every use: a repeated request costs a stat instead of open, fstat and
// close. A path seen for the first time is opened straight away, as
// without the cache.
#include "file_cache.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Pages and their style sheets and scripts; larger files cost their
// transfer, not their open, and are not held.
constexpr int slots = 16;
constexpr off_t keep_max = 256 * 1024;

cached_file *table[slots];
unsigned long long uses;

bool same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
	       a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
	       a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void release(cached_file *f)
{
	if (f->fd >= 0)
		close(f->fd);
	delete f;
}

// Drops the kept entry from the table; it is closed once nobody uses it.
void forget(int i)
{
	cached_file *f = table[i];
	table[i] = nullptr;
	f->kept = false;
	if (!f->users)
		release(f);
}

// The slot for a new entry: a free one, else the least used one that no
// request holds; -1 when every one is busy.
int free_slot()
{
	int best = -1;
	for (int i = 0; i < slots; i++) {
		if (!table[i])
			return i;
		if (!table[i]->users && (best < 0 || table[i]->used < table[best]->used))
			best = i;
	}
	return best;
}

} // namespace

cached_file *file_cache_get(const std::string &path, int &err)
{
	int found = -1;
	for (int i = 0; i < slots && found < 0; i++)
		if (table[i] && table[i]->path == path)
			found = i;
	if (found >= 0) {
		cached_file *f = table[found];
		struct stat now;
		if (stat(path.c_str(), &now) != 0) {
			err = errno;
			forget(found);
			return nullptr;
		}
		if (same_file(f->st, now) && now.st_size <= keep_max) {
			f->st = now; // times and size as of this request
			f->users++;
			f->used = ++uses;
			return f;
		}
		forget(found);
	}
	// Opened without blocking, so that a pipe named like a page cannot hold
	// the server; what was opened is what fstat describes.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0) {
		err = errno;
		return nullptr;
	}
	auto *f = new cached_file;
	f->path = path;
	f->fd = fd;
	bool have_stat = fstat(fd, &f->st) == 0;
	if (!have_stat || !S_ISREG(f->st.st_mode)) {
		err = have_stat && S_ISDIR(f->st.st_mode) ? EISDIR : ENOENT;
		release(f);
		return nullptr;
	}
	f->users = 1;
	f->used = ++uses;
	int slot = f->st.st_size <= keep_max ? free_slot() : -1;
	if (slot >= 0) {
		if (table[slot])
			forget(slot);
		table[slot] = f;
		f->kept = true;
	}
	return f;
}

void file_cache_put(cached_file *f)
{
	if (--f->users == 0 && !f->kept)
		release(f);
}

void file_cache_clear()
{
	for (int i = 0; i < slots; i++)
		if (table[i])
			forget(i);
}
