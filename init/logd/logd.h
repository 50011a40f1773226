// logd: the system log daemon. Shared records.
#pragma once

#include <libsarn/blob.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>

struct log_entry {
	uint32_t id;
	int priority; // facility | level
	int source;   // 0 syslog, 1 the bus's write
	time_t time;
	std::string msg;
};

// ring.cpp: the buffer, bounded in bytes; the oldest entries go first
void ring_init(size_t bytes);
const log_entry &ring_add(int priority, int source, const std::string &msg);
const std::deque<log_entry> &ring_entries();
// one entry as a blobval table body: msg, id, priority, source, time
void entry_to_blob(blob_buf *b, const log_entry &e);

// syslog_sock.cpp: /dev/log
int syslog_sock_open(const char *path);

// log_object.cpp: the bus object `log` and the followers of `read` streams
void log_object_start();
void followers_send(const log_entry &e);
