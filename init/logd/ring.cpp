// The log buffer: entries in arrival order, at most a given number of bytes.
#include "logd.h"

#include <libsarn/blobval.h>

namespace
{

std::deque<log_entry> entries;
size_t limit = 64 * 1024, used;
uint32_t next_id;

size_t cost(const log_entry &e)
{
	return e.msg.size() + sizeof(log_entry);
}

} // namespace

void ring_init(size_t bytes)
{
	limit = bytes;
}

const log_entry &ring_add(int priority, int source, const std::string &msg)
{
	log_entry e{next_id++, priority, source, time(nullptr), msg};
	used += cost(e);
	entries.push_back(std::move(e));
	while (used > limit && entries.size() > 1) {
		used -= cost(entries.front());
		entries.pop_front();
	}
	return entries.back();
}

const std::deque<log_entry> &ring_entries()
{
	return entries;
}

void entry_to_blob(blob_buf *b, const log_entry &e)
{
	blobval_add_string(b, "msg", e.msg.c_str());
	blobval_add_u32(b, "id", e.id);
	blobval_add_u32(b, "priority", (uint32_t)e.priority);
	blobval_add_u32(b, "source", (uint32_t)e.source);
	blobval_add_u64(b, "time", (uint64_t)e.time * 1000);
}
