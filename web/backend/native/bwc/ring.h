/*
 * Ring files of the bandwidth sampler: 60 records of one fixed size each,
 * oldest first, newest in the last slot, a record with time 0 empty. The
 * daemon writes them through shared mappings, clients read them through
 * their own. Fields are in the machine's byte order; the files never leave
 * the device.
 */
#ifndef BWC_RING_H
#define BWC_RING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bwc
{

constexpr int RING_RECORDS = 60;
constexpr const char *RING_BASE = "/var/lib/yuvo-bwc";

struct if_record {
	uint32_t time;
	uint32_t pad;
	uint64_t rx_bytes;
	uint64_t rx_packets;
	uint64_t tx_bytes;
	uint64_t tx_packets;
};
static_assert(sizeof(if_record) == 40);

// The rate is 32 bits wide: bit rates of 65536 kbit/s and more (any 802.11n
// link beyond MCS 7) must not wrap.
struct radio_record {
	uint32_t time;
	uint32_t rate; // kbit/s
	uint8_t rssi;  // low 8 bits of the signal in dBm
	uint8_t noise; // low 8 bits of the noise in dBm
	uint8_t pad[2];
};
static_assert(sizeof(radio_record) == 12);

struct conn_record {
	uint32_t time;
	uint32_t udp;
	uint32_t tcp;
	uint32_t other;
};
static_assert(sizeof(conn_record) == 16);

struct load_record {
	uint32_t time;
	uint16_t load1;
	uint16_t load5;
	uint16_t load15;
	uint16_t pad;
};
static_assert(sizeof(load_record) == 12);

// The kinds of ring file: where they live below the base and their size.
enum class ring_kind { iface, radio, conn, load };

struct ring_spec {
	const char *dir;  // sub-directory of the base, or nullptr
	const char *file; // fixed file name, or nullptr for a per-interface one
	size_t size;
};
const ring_spec &ring_spec_of(ring_kind kind);

// The directories of the ring files: every one must be a real directory
// (never followed through a symbolic link) owned by this process's user,
// since /var lies on the world-writable /tmp. A client opens them once; the
// daemon keeps them open from pass to pass and calls recheck() before each:
// the first use of a directory in a pass then looks its name up again and
// opens it afresh (creating it when asked) unless the name still leads to
// the very directory held open, as a removed or replaced one does not.
class ring_dirs
{
public:
	explicit ring_dirs(std::string base = RING_BASE, bool create = false);
	ring_dirs(const ring_dirs &) = delete;
	ring_dirs &operator=(const ring_dirs &) = delete;
	~ring_dirs();

	// The directory that holds files of `kind`: a descriptor, or -1 with
	// errno set.
	int dir_of(ring_kind kind);
	std::string path_of(ring_kind kind, const char *name) const;
	// The directories held open are looked up again on their next use.
	void recheck();

private:
	struct held {
		int fd = -1;
		bool checked = false;
		dev_t dev = 0;
		ino_t ino = 0;
	};
	bool open_checked(int at, const char *name, held &h);
	bool still_there(int at, const char *name, held &h) const;
	static void drop(held &h);
	int base_fd();

	std::string base_;
	bool create_;
	uid_t euid_;
	held base_dir_;
	held sub_[2]; // if, radio
};

// Writes `rec` (of `kind`'s size, time first) into its ring: creates a
// missing file as 60 empty records (a file of any other size is made so
// again), maps it shared and shifts in the record only when it is newer than
// the last slot. 0 when written or not newer, -1 with errno set.
int ring_write(ring_dirs &dirs, ring_kind kind, const char *name, const void *rec);

// The rows of a ring file's whole records (at most 60), formatted straight
// from one read-only mapping. -1 with errno set when the file cannot be
// opened or mapped.
int ring_rows(ring_dirs &dirs, ring_kind kind, const char *name, std::string &out);

} // namespace bwc

#endif
