// One-shot timers on the monotonic clock, kept in a list ordered by expiry;
// equal expiries fire in the order they were armed.
#include "sloop_internal.h"

#include <cerrno>
#include <ctime>

namespace
{

LIST_HEAD(timeouts);

} // namespace

namespace sloop_internal
{

int64_t now_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int run_timeouts()
{
	// Take the due ones first: a callback that re-arms itself for 0 ms then
	// waits for the next round instead of starving descriptors.
	LIST_HEAD(due);
	int64_t now = now_us();
	while (!list_empty(&timeouts)) {
		sloop_timeout *t = list_first_entry(&timeouts, sloop_timeout, list);
		if (t->expiry > now)
			break;
		list_move_tail(&t->list, &due);
	}
	while (!list_empty(&due) && !sloop_cancelled) {
		sloop_timeout *t = list_first_entry(&due, sloop_timeout, list);
		list_del(&t->list);
		t->pending = false;
		if (t->cb)
			t->cb(t);
	}
	// Left over when the loop was ended from a callback: still armed.
	while (!list_empty(&due)) {
		sloop_timeout *t = list_last_entry(&due, sloop_timeout, list);
		list_move(&t->list, &timeouts);
	}
	if (list_empty(&timeouts))
		return -1;
	int64_t diff = list_first_entry(&timeouts, sloop_timeout, list)->expiry - now_us();
	if (diff <= 0)
		return 0;
	return int((diff + 999) / 1000);
}

void drop_timeouts()
{
	while (!list_empty(&timeouts)) {
		sloop_timeout *t = list_first_entry(&timeouts, sloop_timeout, list);
		list_del(&t->list);
		t->pending = false;
	}
}

} // namespace sloop_internal

extern "C" int sloop_timeout_add(struct sloop_timeout *t)
{
	if (t->pending)
		return -EALREADY;
	list_head *pos = &timeouts;
	sloop_timeout *cur;
	list_for_each_entry_reverse(cur, &timeouts, list)
	{
		if (cur->expiry <= t->expiry)
			break;
	}
	pos = &cur->list;
	list_add(&t->list, pos);
	t->pending = true;
	return 0;
}

extern "C" int sloop_timeout_set(struct sloop_timeout *t, int ms)
{
	if (t->pending)
		sloop_timeout_cancel(t);
	if (ms < 0)
		ms = 0;
	t->expiry = sloop_internal::now_us() + int64_t(ms) * 1000;
	return sloop_timeout_add(t);
}

extern "C" int sloop_timeout_cancel(struct sloop_timeout *t)
{
	if (!t->pending)
		return -1;
	list_del(&t->list);
	t->pending = false;
	return 0;
}

extern "C" int64_t sloop_timeout_remaining(struct sloop_timeout *t)
{
	if (!t->pending)
		return -1;
	int64_t diff = t->expiry - sloop_internal::now_us();
	return diff <= 0 ? 0 : (diff + 999) / 1000;
}
