/*
 * What one pass of the daemon reads: interface counters from sysfs, the
 * connection tracking table and the load average. Paths are parameters so
 * that the parsers can be tried on fixture files.
 */
#ifndef BWC_SAMPLE_H
#define BWC_SAMPLE_H

#include "ring.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <sys/types.h>

namespace bwc
{

// The four counters of each interface, `<net_dir>/<ifname>/statistics/<field>`
// (decimal numbers of at most 31 characters, 0 when unreadable). The files
// stay open from pass to pass and are read again from their start, which
// costs a tenth of opening them each second; an interface is known by its
// name and the inode of its directory entry, so that a new interface under
// an old name gets its own files.
class counter_reader
{
public:
	explicit counter_reader(std::string net_dir);
	counter_reader(const counter_reader &) = delete;
	counter_reader &operator=(const counter_reader &) = delete;
	~counter_reader();

	// The counters into `rec` (time left alone).
	void sample(const char *ifname, ino_t ino, if_record &rec);
	// Closes the files of interfaces not sampled since the last call.
	void sweep();

private:
	struct files {
		ino_t ino = 0;
		int fd[4] = {-1, -1, -1, -1};
		bool seen = false;
	};
	void open_files(const char *ifname, files &f);
	static void close_files(files &f);

	std::string net_dir_;
	std::map<std::string, files> ifaces_;
};

// A file of /proc read again from its start, pass after pass, through a
// descriptor kept open: one system call instead of an open, a read and a
// close. A failed read closes it, so that the next use opens the name again.
class kept_file
{
public:
	kept_file() = default;
	kept_file(const kept_file &) = delete;
	kept_file &operator=(const kept_file &) = delete;
	~kept_file();

	void reset(std::string path);
	// The file's first `size` - 1 bytes at most, NUL-terminated: their
	// count, or -1 when it cannot be read.
	ssize_t read(char *buf, size_t size);

private:
	// The descriptor, opened when needed; -1 when the file cannot be opened.
	int fd();

	std::string path_;
	int fd_ = -1;
};

// Counts the tracked connections of a conntrack table by protocol, leaving
// out TIME_WAIT and loopback-only connections. false when it cannot be read.
//
// `count_path`, when given, names the kernel's number of connections the
// table lists: when that is 0 the table is left unread, since the kernel
// walks its whole hash table (shared by every namespace, hundreds of
// microseconds) only to find it empty.
bool count_connections(FILE *table, conn_record &rec);
bool count_connections(const char *path, conn_record &rec, const char *count_path = nullptr);

// The daemon's counting, the same as above with the table and the count
// kept open from pass to pass (read again from their start).
class connection_counter
{
public:
	connection_counter() = default;
	connection_counter(const connection_counter &) = delete;
	connection_counter &operator=(const connection_counter &) = delete;
	~connection_counter();

	void reset(std::string table, std::string count);
	bool count(conn_record &rec);

private:
	void close_table();

	std::string table_path_;
	FILE *table_ = nullptr;
	kept_file count_;
};

// The three load averages times 100, truncated. false when unreadable.
bool sample_load(const char *path, load_record &rec);
bool sample_load(kept_file &file, load_record &rec);

} // namespace bwc

#endif
