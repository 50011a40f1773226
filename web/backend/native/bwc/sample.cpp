#include "sample.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bwc
{

namespace
{

// Reads one line of at most 1023 characters into `buf`, dropping the rest
// of a longer line so that its tail is not taken for a line of its own.
bool next_line(FILE *f, char (&buf)[1024])
{
	if (!fgets(buf, sizeof(buf), f))
		return false;
	size_t n = strlen(buf);
	if (n && buf[n - 1] != '\n') {
		int c;
		while ((c = getc(f)) != EOF && c != '\n')
			;
	}
	return true;
}

uint16_t load_value(float v)
{
	double x = v * 100.0;
	if (!(x > 0))
		return 0;
	if (x >= 65535)
		return 65535;
	return uint16_t(x);
}

} // namespace

namespace
{

// In the order the records are read: rx_packets, tx_packets, rx_bytes,
// tx_bytes.
const char *const COUNTERS[4] = {"rx_packets", "tx_packets", "rx_bytes", "tx_bytes"};

bool read_value(int fd, uint64_t *v)
{
	char buf[32];
	ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof(buf) - 1, 0);
	if (n <= 0)
		return false;
	buf[n] = 0;
	*v = strtoull(buf, nullptr, 10);
	return true;
}

} // namespace

counter_reader::counter_reader(std::string net_dir) : net_dir_(std::move(net_dir))
{
}

counter_reader::~counter_reader()
{
	for (auto &e : ifaces_)
		close_files(e.second);
}

void counter_reader::close_files(files &f)
{
	for (int &fd : f.fd) {
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
}

void counter_reader::open_files(const char *ifname, files &f)
{
	close_files(f);
	char path[512];
	snprintf(path, sizeof(path), "%s/%s/statistics", net_dir_.c_str(), ifname);
	int dfd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd < 0)
		return;
	for (int k = 0; k < 4; k++)
		f.fd[k] = openat(dfd, COUNTERS[k], O_RDONLY | O_CLOEXEC);
	close(dfd);
}

void counter_reader::sample(const char *ifname, ino_t ino, if_record &rec)
{
	files &f = ifaces_[ifname];
	bool fresh = f.ino != ino || f.fd[0] < 0;
	if (fresh) {
		open_files(ifname, f);
		f.ino = ino;
	}
	f.seen = true;
	uint64_t v[4];
	for (int k = 0; k < 4; k++) {
		v[k] = 0;
		// a file of a device gone in between: open the name afresh once
		if (!read_value(f.fd[k], &v[k]) && !fresh) {
			open_files(ifname, f);
			fresh = true;
			k = -1;
		}
	}
	rec.rx_packets = v[0];
	rec.tx_packets = v[1];
	rec.rx_bytes = v[2];
	rec.tx_bytes = v[3];
}

void counter_reader::sweep()
{
	for (auto it = ifaces_.begin(); it != ifaces_.end();) {
		if (!it->second.seen) {
			close_files(it->second);
			it = ifaces_.erase(it);
		} else {
			it->second.seen = false;
			++it;
		}
	}
}

bool count_connections(FILE *table, conn_record &rec)
{
	rec.udp = rec.tcp = rec.other = 0;
	char line[1024];
	while (next_line(table, line)) {
		if (strstr(line, "TIME_WAIT"))
			continue;
		if (strstr(line, "src=127.0.0.1 ") && strstr(line, "dst=127.0.0.1 "))
			continue;
		if (strstr(line, "src=::1 ") && strstr(line, "dst=::1 "))
			continue;
		// "ipv4 2 tcp 6 ..." names the protocol third; a table without the
		// family columns ("tcp 6 431999 ...") first, where the third word
		// is the time-out.
		char proto[32] = "";
		if (sscanf(line, "%*s %*d %31s", proto) != 1 || isdigit((unsigned char)proto[0]))
			proto[0] = 0;
		if (!proto[0] && sscanf(line, "%31s %*d", proto) != 1)
			continue; // a blank line is no connection
		if (!strcmp(proto, "tcp"))
			rec.tcp++;
		else if (!strcmp(proto, "udp"))
			rec.udp++;
		else
			rec.other++;
	}
	return true;
}

kept_file::~kept_file()
{
	if (fd_ >= 0)
		close(fd_);
}

void kept_file::reset(std::string path)
{
	if (fd_ >= 0)
		close(fd_);
	fd_ = -1;
	path_ = std::move(path);
}

int kept_file::fd()
{
	if (fd_ < 0 && !path_.empty())
		fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
	return fd_;
}

ssize_t kept_file::read(char *buf, size_t size)
{
	if (fd() < 0)
		return -1;
	ssize_t n = pread(fd_, buf, size - 1, 0);
	if (n < 0) {
		close(fd_);
		fd_ = -1;
		return -1;
	}
	buf[n] = 0;
	return n;
}

namespace
{

// true only when the text says plainly that nothing is tracked; anything
// else (unreadable, another number, junk) means the table must be read.
bool says_none(const char *buf, ssize_t n)
{
	return n > 0 && (!strcmp(buf, "0\n") || !strcmp(buf, "0"));
}

// Each read of the table costs the kernel a walk over part of its hash
// table; it hands out about a page per read here, but asking for more
// spares reads where it gives more.
constexpr size_t TABLE_BUFFER = 65536;

} // namespace

connection_counter::~connection_counter()
{
	close_table();
}

void connection_counter::close_table()
{
	if (table_)
		fclose(table_);
	table_ = nullptr;
}

void connection_counter::reset(std::string table, std::string count)
{
	close_table();
	table_path_ = std::move(table);
	count_.reset(std::move(count));
}

bool connection_counter::count(conn_record &rec)
{
	if (!table_) {
		table_ = fopen(table_path_.c_str(), "re");
		if (!table_)
			return false;
		setvbuf(table_, nullptr, _IOFBF, TABLE_BUFFER);
	}
	// without a count file the read fails and the table is read
	char buf[32];
	if (says_none(buf, count_.read(buf, sizeof(buf)))) {
		rec.udp = rec.tcp = rec.other = 0;
		return true;
	}
	rewind(table_);
	count_connections(table_, rec);
	if (ferror(table_)) { // a table gone from under us: opened again next time
		close_table();
		return false;
	}
	return true;
}

bool count_connections(const char *path, conn_record &rec, const char *count_path)
{
	connection_counter c;
	c.reset(path, count_path ? count_path : "");
	return c.count(rec);
}

namespace
{

bool parse_load(const char *text, load_record &rec)
{
	float l1 = 0, l5 = 0, l15 = 0;
	if (sscanf(text, "%f %f %f", &l1, &l5, &l15) < 1)
		return false;
	rec.load1 = load_value(l1);
	rec.load5 = load_value(l5);
	rec.load15 = load_value(l15);
	return true;
}

} // namespace

bool sample_load(kept_file &file, load_record &rec)
{
	char buf[128];
	return file.read(buf, sizeof(buf)) >= 0 && parse_load(buf, rec);
}

bool sample_load(const char *path, load_record &rec)
{
	kept_file f;
	f.reset(path);
	return sample_load(f, rec);
}

} // namespace bwc
