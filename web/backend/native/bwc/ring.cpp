#include "ring.h"

#include "rows.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bwc
{

namespace
{

const ring_spec specs[] = {
        {"if", nullptr, sizeof(if_record)},
        {"radio", nullptr, sizeof(radio_record)},
        {nullptr, "connections", sizeof(conn_record)},
        {nullptr, "load", sizeof(load_record)},
};

uint32_t time_at(const unsigned char *rec)
{
	uint32_t t;
	memcpy(&t, rec, sizeof(t));
	return t;
}

// Creates every missing directory of `path` (mode 0700).
int make_parents(const std::string &path)
{
	for (size_t i = 1; i <= path.size(); i++) {
		if (i < path.size() && path[i] != '/')
			continue;
		std::string p = path.substr(0, i);
		if (mkdir(p.c_str(), 0700) < 0 && errno != EEXIST)
			return -1;
	}
	return 0;
}

struct fd_guard {
	int fd;
	~fd_guard()
	{
		if (fd >= 0)
			close(fd);
	}
};

// A file of 60 empty records; the old contents of a file of another size
// (a creation cut short, another record size) are dropped. The file never
// becomes shorter than 60 records on the way, since a client may have
// mapped that much of it already and would fault on the missing pages.
int reset_file(int fd, size_t full)
{
	static const unsigned char empty[RING_RECORDS * sizeof(if_record)] = {};
	if (ftruncate(fd, off_t(full)) < 0 || pwrite(fd, empty, full, 0) != ssize_t(full))
		return -1;
	return 0;
}

void *map_ring(int fd, size_t len, int prot)
{
	void *m = mmap(nullptr, len, prot, MAP_SHARED | MAP_LOCKED, fd, 0);
	if (m == MAP_FAILED) // the lock is an optimisation: a limit may refuse it
		m = mmap(nullptr, len, prot, MAP_SHARED, fd, 0);
	return m;
}

// Opens a ring file for writing, creating it as 60 empty records when it is
// missing and making it so again when its size is not that: -1 with errno
// set on failure.
int open_for_write(int dfd, const char *file, size_t full)
{
	if (dfd < 0)
		return -1;
	int fd = openat(dfd, file, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0 && errno == ENOENT) {
		fd = openat(dfd, file, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd < 0 && errno == EEXIST) // another daemon made it just now
			fd = openat(dfd, file, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
	}
	if (fd < 0)
		return -1;
	struct stat st;
	int e = 0;
	if (fstat(fd, &st) < 0)
		e = errno;
	else if (!S_ISREG(st.st_mode))
		e = EPERM;
	else if (size_t(st.st_size) != full && reset_file(fd, full) < 0)
		e = errno;
	if (e) {
		close(fd);
		errno = e;
		return -1;
	}
	return fd;
}

} // namespace

const ring_spec &ring_spec_of(ring_kind kind)
{
	return specs[int(kind)];
}

ring_dirs::ring_dirs(std::string base, bool create)
    : base_(std::move(base)), create_(create), euid_(geteuid())
{
}

ring_dirs::~ring_dirs()
{
	drop(base_dir_);
	drop(sub_[0]);
	drop(sub_[1]);
}

void ring_dirs::drop(held &h)
{
	if (h.fd >= 0)
		close(h.fd);
	h = held{};
}

void ring_dirs::recheck()
{
	base_dir_.checked = false;
	sub_[0].checked = sub_[1].checked = false;
}

bool ring_dirs::open_checked(int at, const char *name, held &h)
{
	drop(h);
	const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
	int fd = openat(at, name, flags);
	if (fd < 0 && errno == ENOENT && create_) {
		if (mkdirat(at, name, 0700) < 0 && errno != EEXIST)
			return false;
		fd = openat(at, name, flags);
	}
	if (fd < 0)
		return false;
	struct stat st;
	if (fstat(fd, &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != euid_) {
		close(fd);
		errno = EPERM;
		return false;
	}
	h.fd = fd;
	h.checked = true;
	h.dev = st.st_dev;
	h.ino = st.st_ino;
	return true;
}

// The name, not followed if it is a link, is still the directory held open
// and still ours.
bool ring_dirs::still_there(int at, const char *name, held &h) const
{
	struct stat st;
	return fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
	       st.st_dev == h.dev && st.st_ino == h.ino && st.st_uid == euid_;
}

int ring_dirs::base_fd()
{
	if (base_dir_.fd >= 0 && !base_dir_.checked) {
		if (still_there(AT_FDCWD, base_.c_str(), base_dir_)) {
			base_dir_.checked = true;
		} else {
			drop(base_dir_);
			drop(sub_[0]);
			drop(sub_[1]);
		}
	}
	if (base_dir_.fd >= 0)
		return base_dir_.fd;
	size_t slash = base_.find_last_of('/');
	std::string parent = slash == 0 ? "/" : base_.substr(0, slash);
	std::string leaf = base_.substr(slash + 1);
	int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (pfd < 0 && errno == ENOENT && create_ && make_parents(parent) == 0)
		pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (pfd < 0)
		return -1;
	bool ok = open_checked(pfd, leaf.c_str(), base_dir_);
	int e = errno;
	close(pfd);
	errno = e;
	return ok ? base_dir_.fd : -1;
}

int ring_dirs::dir_of(ring_kind kind)
{
	int b = base_fd();
	const char *sub = ring_spec_of(kind).dir;
	if (b < 0 || !sub)
		return b;
	held &h = sub_[kind == ring_kind::radio];
	if (h.fd >= 0 && !h.checked) {
		if (still_there(b, sub, h))
			h.checked = true;
		else
			drop(h);
	}
	if (h.fd < 0 && !open_checked(b, sub, h))
		return -1;
	return h.fd;
}

std::string ring_dirs::path_of(ring_kind kind, const char *name) const
{
	const ring_spec &s = ring_spec_of(kind);
	std::string p = base_ + "/";
	if (s.dir)
		p += std::string(s.dir) + "/" + name;
	else
		p += s.file;
	return p;
}

int ring_write(ring_dirs &dirs, ring_kind kind, const char *name, const void *rec)
{
	const ring_spec &s = ring_spec_of(kind);
	const size_t full = s.size * RING_RECORDS;
	fd_guard g{open_for_write(dirs.dir_of(kind), s.file ? s.file : name, full)};
	if (g.fd < 0) {
		fprintf(stderr, "Failed to init %s: %s\n", dirs.path_of(kind, name).c_str(),
		        strerror(errno));
		return -1;
	}

	// Read, shifted and written back whole: the same bytes in the same
	// pages as a shared mapping would leave for the clients' mappings, at
	// a fraction of the cost of mapping and unmapping a file per record.
	unsigned char slots[RING_RECORDS * sizeof(if_record)]; // the largest record
	static_assert(sizeof(if_record) >= sizeof(radio_record) &&
	              sizeof(if_record) >= sizeof(conn_record) &&
	              sizeof(if_record) >= sizeof(load_record));
	if (pread(g.fd, slots, full, 0) != ssize_t(full))
		return -1;
	unsigned char *last = slots + full - s.size;
	if (time_at(static_cast<const unsigned char *>(rec)) <= time_at(last))
		return 0;
	memmove(slots, slots + s.size, full - s.size);
	memcpy(last, rec, s.size);
	return pwrite(g.fd, slots, full, 0) == ssize_t(full) ? 0 : -1;
}

int ring_rows(ring_dirs &dirs, ring_kind kind, const char *name, std::string &out)
{
	const ring_spec &s = ring_spec_of(kind);
	int dfd = dirs.dir_of(kind);
	if (dfd < 0)
		return -1;
	fd_guard g{openat(dfd, s.file ? s.file : name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
	struct stat st;
	if (g.fd < 0 || fstat(g.fd, &st) < 0)
		return -1;
	if (!S_ISREG(st.st_mode)) {
		errno = EPERM;
		return -1;
	}
	size_t n = size_t(st.st_size) / s.size;
	if (n > size_t(RING_RECORDS))
		n = RING_RECORDS;
	out.clear();
	if (!n)
		return 0;
	void *m = map_ring(g.fd, n * s.size, PROT_READ);
	if (m == MAP_FAILED)
		return -1;
	format_rows(kind, static_cast<const unsigned char *>(m), n, out);
	munmap(m, n * s.size);
	return 0;
}

} // namespace bwc
