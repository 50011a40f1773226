// The ring file format shared by daemon and client: record layouts, the
// shift of a new record into the last slot, the checks on the directories,
// and the JSON rows a client prints.
#include "ring.h"
#include "rows.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace bwc;

namespace
{

struct ring_dir : ::testing::Test {
	std::string top;
	std::string base;
	void SetUp() override
	{
		char tmpl[] = "/tmp/bwc-ring.XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		top = tmpl;
		base = top + "/lib/yuvo-bwc";
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + top + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::vector<unsigned char> file(const std::string &rel)
	{
		std::vector<unsigned char> v;
		int fd = open((base + "/" + rel).c_str(), O_RDONLY);
		if (fd < 0)
			return v;
		unsigned char buf[4096];
		ssize_t n;
		while ((n = read(fd, buf, sizeof(buf))) > 0)
			v.insert(v.end(), buf, buf + n);
		close(fd);
		return v;
	}
	static uint32_t time_of(const std::vector<unsigned char> &v, size_t size, int slot)
	{
		uint32_t t;
		memcpy(&t, v.data() + size * size_t(slot), sizeof(t));
		return t;
	}
	std::string rows(ring_kind kind, const char *name)
	{
		ring_dirs dirs(base);
		std::string out;
		EXPECT_EQ(ring_rows(dirs, kind, name, out), 0) << strerror(errno);
		return out;
	}
};

load_record load_at(uint32_t t, uint16_t l1)
{
	load_record r{};
	r.time = t;
	r.load1 = l1;
	return r;
}

// The rows as the exec plug-in reads them: one JSON array between brackets.
json_object *as_array(const std::string &rows)
{
	return json_tokener_parse(("[" + rows + "]").c_str());
}

} // namespace

TEST(ring_format, record_layouts_are_fixed)
{
	EXPECT_EQ(offsetof(if_record, rx_bytes), 8u);
	EXPECT_EQ(offsetof(if_record, rx_packets), 16u);
	EXPECT_EQ(offsetof(if_record, tx_bytes), 24u);
	EXPECT_EQ(offsetof(if_record, tx_packets), 32u);
	EXPECT_EQ(offsetof(radio_record, rate), 4u);
	EXPECT_EQ(offsetof(radio_record, rssi), 8u);
	EXPECT_EQ(offsetof(radio_record, noise), 9u);
	EXPECT_EQ(offsetof(conn_record, udp), 4u);
	EXPECT_EQ(offsetof(conn_record, tcp), 8u);
	EXPECT_EQ(offsetof(conn_record, other), 12u);
	EXPECT_EQ(offsetof(load_record, load1), 4u);
	EXPECT_EQ(offsetof(load_record, load15), 8u);
	EXPECT_EQ(ring_spec_of(ring_kind::radio).size, 12u);
}

TEST_F(ring_dir, new_file_is_sixty_empty_records_and_takes_newer_records_only)
{
	ring_dirs dirs(base, true);
	load_record r = load_at(1000, 150);
	ASSERT_EQ(ring_write(dirs, ring_kind::load, nullptr, &r), 0);
	struct stat st;
	ASSERT_EQ(stat((base + "/load").c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 60 * 12);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	ASSERT_EQ(stat(base.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0700u);

	auto v = file("load");
	EXPECT_EQ(time_of(v, 12, 59), 1000u);
	for (int i = 0; i < 59; i++)
		EXPECT_EQ(time_of(v, 12, i), 0u);

	// the same second again, or an older one, changes nothing
	load_record same = load_at(1000, 999), older = load_at(999, 999);
	ring_write(dirs, ring_kind::load, nullptr, &same);
	ring_write(dirs, ring_kind::load, nullptr, &older);
	EXPECT_EQ(file("load"), v);
	EXPECT_EQ(rows(ring_kind::load, nullptr), "[ 1000, 150, 0, 0 ]\n");
}

TEST_F(ring_dir, sixty_one_records_drop_the_oldest_and_keep_their_order)
{
	ring_dirs dirs(base, true);
	for (uint32_t t = 1; t <= 61; t++) {
		conn_record c{t, t * 10, t * 100, 7};
		ASSERT_EQ(ring_write(dirs, ring_kind::conn, nullptr, &c), 0);
	}
	auto v = file("connections");
	ASSERT_EQ(v.size(), 60u * 16);
	for (int i = 0; i < 60; i++)
		EXPECT_EQ(time_of(v, 16, i), uint32_t(i + 2));

	std::string out = rows(ring_kind::conn, nullptr);
	EXPECT_EQ(out.substr(0, 21), "[ 2, 20, 200, 7 ],\n[ ");
	const std::string last = "[ 60, 600, 6000, 7 ],\n[ 61, 610, 6100, 7 ]\n";
	EXPECT_EQ(out.substr(out.size() - last.size()), last);
	json_object *a = as_array(out);
	ASSERT_NE(a, nullptr) << out;
	EXPECT_EQ(json_object_array_length(a), 60u);
	json_object_put(a);
}

TEST_F(ring_dir, radio_rate_above_sixteen_bits_is_stored_whole_and_signal_as_low_byte)
{
	ring_dirs dirs(base, true);
	radio_record r{};
	r.time = 5;
	r.rate = 144400;
	r.rssi = uint8_t(-60);
	r.noise = uint8_t(-95);
	ASSERT_EQ(ring_write(dirs, ring_kind::radio, "wlan0", &r), 0);
	EXPECT_EQ(file("radio/wlan0").size(), 60u * 12);
	EXPECT_EQ(rows(ring_kind::radio, "wlan0"), "[ 5, 144400, 196, 161 ]\n");

	if_record i{};
	i.time = 5;
	i.rx_bytes = 1ull << 40;
	i.rx_packets = 2;
	i.tx_bytes = 3;
	i.tx_packets = 4;
	ASSERT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), 0);
	EXPECT_EQ(rows(ring_kind::iface, "eth0"), "[ 5, 1099511627776, 2, 3, 4 ]\n");
}

TEST_F(ring_dir, damaged_files_are_made_whole_again_and_read_without_overrun)
{
	ring_dirs dirs(base, true);
	load_record r = load_at(10, 1);
	ASSERT_EQ(ring_write(dirs, ring_kind::load, nullptr, &r), 0);

	// a creation cut short: 2.5 records, the second one filled
	std::vector<unsigned char> part(30, 0);
	load_record kept = load_at(7, 70);
	memcpy(part.data() + 12, &kept, sizeof(kept));
	int fd = open((base + "/load").c_str(), O_WRONLY | O_TRUNC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, part.data(), part.size()), 30);
	close(fd);
	// the client reads the whole records there are: one row, no comma
	EXPECT_EQ(rows(ring_kind::load, nullptr), "[ 7, 70, 0, 0 ]\n");

	// the daemon makes it 60 empty records again before writing
	load_record next = load_at(11, 2);
	ASSERT_EQ(ring_write(dirs, ring_kind::load, nullptr, &next), 0);
	auto v = file("load");
	ASSERT_EQ(v.size(), 60u * 12);
	EXPECT_EQ(rows(ring_kind::load, nullptr), "[ 11, 2, 0, 0 ]\n");

	// a longer file (another record size): cut to 60 records, all empty
	// but the new one; a client's mapping of the whole ring stays valid
	std::vector<unsigned char> old(61 * 12);
	for (size_t i = 0; i < old.size(); i += 12) {
		load_record o = load_at(uint32_t(1 + i), 9);
		memcpy(old.data() + i, &o, sizeof(o));
	}
	fd = open((base + "/load").c_str(), O_WRONLY | O_TRUNC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, old.data(), old.size()), ssize_t(old.size()));
	close(fd);
	fd = open((base + "/load").c_str(), O_RDONLY);
	void *m = mmap(nullptr, 60 * 12, PROT_READ, MAP_SHARED, fd, 0);
	ASSERT_NE(m, MAP_FAILED);
	load_record later = load_at(1000, 3);
	ASSERT_EQ(ring_write(dirs, ring_kind::load, nullptr, &later), 0);
	struct stat st;
	ASSERT_EQ(fstat(fd, &st), 0);
	EXPECT_EQ(st.st_size, 60 * 12);
	EXPECT_EQ(rows(ring_kind::load, nullptr), "[ 1000, 3, 0, 0 ]\n");
	uint32_t t59;
	memcpy(&t59, static_cast<unsigned char *>(m) + 59 * 12, 4);
	EXPECT_EQ(t59, 1000u);
	munmap(m, 60 * 12);
	close(fd);

	// an empty file gives no rows and no error
	fd = open((base + "/load").c_str(), O_WRONLY | O_TRUNC);
	close(fd);
	EXPECT_EQ(rows(ring_kind::load, nullptr), "");
}

TEST_F(ring_dir, symbolic_links_and_foreign_directories_are_refused)
{
	std::string elsewhere = top + "/elsewhere";
	ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
	ASSERT_EQ(mkdir((top + "/lib").c_str(), 0700), 0);
	load_record r = load_at(10, 1);

	// the base itself a link
	ASSERT_EQ(symlink(elsewhere.c_str(), base.c_str()), 0);
	{
		ring_dirs dirs(base, true);
		EXPECT_EQ(ring_write(dirs, ring_kind::load, nullptr, &r), -1);
		EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << strerror(errno);
		std::string out;
		ring_dirs reader(base);
		EXPECT_EQ(ring_rows(reader, ring_kind::load, nullptr, out), -1);
	}
	EXPECT_NE(access((elsewhere + "/load").c_str(), F_OK), 0);
	ASSERT_EQ(unlink(base.c_str()), 0);

	// a sub-directory a link, and a ring file a link
	ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
	ASSERT_EQ(symlink(elsewhere.c_str(), (base + "/if").c_str()), 0);
	ASSERT_EQ(symlink((elsewhere + "/target").c_str(), (base + "/load").c_str()), 0);
	{
		ring_dirs dirs(base, true);
		if_record i{};
		i.time = 10;
		EXPECT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), -1);
		EXPECT_EQ(ring_write(dirs, ring_kind::load, nullptr, &r), -1);
	}
	EXPECT_NE(access((elsewhere + "/eth0").c_str(), F_OK), 0);
	EXPECT_NE(access((elsewhere + "/target").c_str(), F_OK), 0);

	// a directory of another user
	if (geteuid() != 0)
		GTEST_SKIP() << "changing an owner needs root";
	ASSERT_EQ(unlink((base + "/load").c_str()), 0);
	ASSERT_EQ(chown(base.c_str(), 65534, 65534), 0);
	{
		ring_dirs dirs(base, true);
		EXPECT_EQ(ring_write(dirs, ring_kind::load, nullptr, &r), -1);
		EXPECT_EQ(errno, EPERM);
	}
	EXPECT_NE(access((base + "/load").c_str(), F_OK), 0);
}

// The daemon keeps its directories open from pass to pass: a directory
// removed in between is made again, one swapped for a link or a foreign
// directory is given up, never written through.
TEST_F(ring_dir, directories_held_across_passes_are_looked_up_again)
{
	ring_dirs dirs(base, true);
	if_record i{};
	i.time = 10;
	ASSERT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), 0);

	// removed: made again at the next pass
	ASSERT_EQ(system(("rm -rf '" + base + "/if'").c_str()), 0);
	dirs.recheck();
	i.time = 11;
	ASSERT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), 0);
	EXPECT_EQ(rows(ring_kind::iface, "eth0"), "[ 11, 0, 0, 0, 0 ]\n");
	ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
	dirs.recheck();
	i.time = 12;
	ASSERT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), 0);
	EXPECT_EQ(rows(ring_kind::iface, "eth0"), "[ 12, 0, 0, 0, 0 ]\n");

	// moved away and replaced by a link to it: nothing more goes into it
	std::string moved = top + "/moved";
	ASSERT_EQ(rename(base.c_str(), moved.c_str()), 0);
	ASSERT_EQ(symlink(moved.c_str(), base.c_str()), 0);
	dirs.recheck();
	i.time = 13;
	EXPECT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), -1);
	ASSERT_EQ(unlink(base.c_str()), 0);
	ASSERT_EQ(rename(moved.c_str(), base.c_str()), 0);
	EXPECT_EQ(rows(ring_kind::iface, "eth0"), "[ 12, 0, 0, 0, 0 ]\n");

	// the sub-directory swapped for a link
	dirs.recheck();
	ASSERT_EQ(ring_write(dirs, ring_kind::load, nullptr, &i), 0); // base found again
	ASSERT_EQ(rename((base + "/if").c_str(), moved.c_str()), 0);
	ASSERT_EQ(symlink(moved.c_str(), (base + "/if").c_str()), 0);
	dirs.recheck();
	i.time = 14;
	EXPECT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), -1);
	EXPECT_EQ(time_of(file("../../moved/eth0"), sizeof(if_record), RING_RECORDS - 1), 12u);

	// a directory given to another user
	if (geteuid() != 0)
		GTEST_SKIP() << "changing an owner needs root";
	ASSERT_EQ(unlink((base + "/if").c_str()), 0);
	dirs.recheck();
	ASSERT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), 0);
	ASSERT_EQ(chown((base + "/if").c_str(), 65534, 65534), 0);
	dirs.recheck();
	i.time = 15;
	EXPECT_EQ(ring_write(dirs, ring_kind::iface, "eth0", &i), -1);
	EXPECT_EQ(errno, EPERM);
}

TEST(rows, empty_records_are_skipped_and_only_the_last_row_lacks_a_comma)
{
	struct cse {
		std::vector<uint32_t> times; // one load record per slot
		const char *want;
	};
	const cse cases[] = {
	        {{0, 0, 0}, ""},
	        {{0, 0, 3}, "[ 3, 30, 0, 0 ]\n"},
	        {{1, 0, 3}, "[ 1, 10, 0, 0 ],\n[ 3, 30, 0, 0 ]\n"},
	        // a damaged file whose last slot is empty still parses
	        {{1, 2, 0}, "[ 1, 10, 0, 0 ],\n[ 2, 20, 0, 0 ]\n"},
	};
	for (const cse &c : cases) {
		std::vector<load_record> recs;
		for (uint32_t t : c.times)
			recs.push_back(load_at(t, uint16_t(t * 10)));
		std::string out;
		format_rows(ring_kind::load, reinterpret_cast<const unsigned char *>(recs.data()),
		            recs.size(), out);
		EXPECT_EQ(out, c.want);
		json_object *a = as_array(out);
		EXPECT_NE(a, nullptr) << out;
		json_object_put(a);
	}
}
