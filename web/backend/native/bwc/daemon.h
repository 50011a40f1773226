/*
 * The sampling daemon: once a second it writes a record for every network
 * interface (and, through the wireless library, every radio), the tracked
 * connections and the load into the ring files, and it ends by itself when
 * its countdown runs out; every SIGUSR1 from a client winds it up again.
 */
#ifndef BWC_DAEMON_H
#define BWC_DAEMON_H

#include "radio.h"
#include "ring.h"
#include "sample.h"
#include "title.h"

#include <cstdint>
#include <dirent.h>
#include <string>

namespace bwc
{

constexpr const char *PID_FILE = "/var/run/yuvo-bwc.pid";
constexpr int DEFAULT_LIFETIME = 10;

struct daemon_config {
	int lifetime = DEFAULT_LIFETIME;
	std::string pid_file = PID_FILE;
	std::string ring_base = RING_BASE;
	std::string net_dir = "/sys/class/net";
	std::string loadavg = "/proc/loadavg";
	std::string conntrack; // chosen when the daemon starts when empty
	// The kernel's count of what the table lists; the kernel's own when
	// the table is chosen at start, else none unless given.
	std::string conntrack_count;
	std::string library = RADIO_LIBRARY_PATTERN;
};

// What one pass reads and writes.
class sampler
{
public:
	explicit sampler(const daemon_config &cfg);
	// Loads the wireless library and picks the conntrack table.
	void start();
	// One record per ring file, all with time `now`.
	void pass(uint32_t now);
	void finish();

	~sampler();

private:
	const daemon_config &cfg_;
	ring_dirs dirs_;
	DIR *net_ = nullptr; // listed again from its start each pass
	radio_source radio_;
	counter_reader counters_;
	connection_counter connections_;
	kept_file loadavg_;
};

// The child of a client becoming the daemon: working directory "/",
// standard descriptors on /dev/null, a session of its own. false (after
// saying why) when that fails.
bool daemon_detach();

// Runs the daemon until its countdown is over; its exit status.
int daemon_run(const daemon_config &cfg, process_title &title);

} // namespace bwc

#endif
