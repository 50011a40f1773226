// Open descriptors of the files served lately. Each use looks the path up
// again (one stat) and keeps the descriptor only while the path still
// names the same file, unchanged since it was opened (inode, change time,
// mode, owner): a file replaced, rewritten, made unreadable or removed is
// opened again, or refused, exactly as a fresh open would be. Reads go
// through pread, so requests for one file share its descriptor.
#pragma once

#include <string>
#include <sys/stat.h>

struct cached_file {
	std::string path;
	int fd = -1;
	struct stat st {
	}; // as of this use
	int users = 0;
	unsigned long long used = 0; // the last use, for eviction
	bool kept = false;           // held by the cache, not by one user only
	// The server's own note on the file (its entity tag), with the stat
	// it was made from: made again when that differs.
	std::string note;
	struct stat note_st {
	};
};

// The regular file at `path`, for reading: the caller's until it gives it
// back with file_cache_put. nullptr with `err` set: the path is missing or
// unreadable (its errno), a directory (EISDIR) or no regular file (ENOENT).
cached_file *file_cache_get(const std::string &path, int &err);
void file_cache_put(cached_file *f);
// Closes what is not in use (tests; the end of the server).
void file_cache_clear();
