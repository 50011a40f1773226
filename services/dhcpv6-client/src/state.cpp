#include "state.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace
{

struct buffer {
	uint8_t *data = nullptr;
	size_t len = 0;
};

buffer states[STATE_MAX];
int64_t last_ageing = -1;

bool reserve(buffer &b, size_t extra)
{
	if (b.len + extra > STATE_LIMIT)
		return false;
	if (!b.data) {
		b.data = static_cast<uint8_t *>(malloc(STATE_LIMIT));
		if (!b.data)
			return false;
	}
	return true;
}

bool same_entry(const entry &a, const uint8_t *aa, const entry &b, const uint8_t *ba)
{
	if (memcmp(&a.router, &b.router, sizeof(a.router)) || a.auxlen != b.auxlen ||
	    a.length != b.length)
		return false;
	size_t bytes = (a.length + 7u) / 8u;
	if (bytes > sizeof(a.target))
		bytes = sizeof(a.target);
	return !memcmp(&a.target, &b.target, bytes) && (!a.auxlen || !memcmp(aa, ba, a.auxlen));
}

uint32_t age(uint32_t v, uint32_t elapsed)
{
	if (v == LIFETIME_INFINITE)
		return v;
	return v < elapsed ? 0 : v - elapsed;
}

void age_state(int s, uint32_t elapsed)
{
	size_t off = 0;
	while (off < states[s].len) {
		entry e;
		memcpy(&e, states[s].data + off, sizeof(e));
		size_t sz = entry_size(e);
		e.valid = age(e.valid, elapsed);
		e.preferred = age(e.preferred, elapsed);
		e.t1 = age(e.t1, elapsed);
		e.t2 = age(e.t2, elapsed);
		if (!e.valid) {
			state_remove(s, off, sz);
			continue;
		}
		memcpy(states[s].data + off, &e, sizeof(e));
		off += sz;
	}
}

} // namespace

bool state_add(int s, const void *data, size_t len)
{
	return state_insert(s, states[s].len, data, len);
}

bool state_insert(int s, size_t offset, const void *data, size_t len)
{
	buffer &b = states[s];
	if (offset > b.len || !reserve(b, len))
		return false;
	if (!len)
		return true;
	memmove(b.data + offset + len, b.data + offset, b.len - offset);
	memcpy(b.data + offset, data, len);
	b.len += len;
	return true;
}

void state_remove(int s, size_t offset, size_t len)
{
	buffer &b = states[s];
	if (offset >= b.len)
		return;
	if (len > b.len - offset)
		len = b.len - offset;
	memmove(b.data + offset, b.data + offset + len, b.len - offset - len);
	b.len -= len;
}

void state_clear(int s)
{
	states[s].len = 0;
}

const uint8_t *state_get(int s, size_t *len)
{
	*len = states[s].len;
	return states[s].data;
}

uint8_t *state_move(int s, size_t *len)
{
	buffer &b = states[s];
	*len = b.len;
	uint8_t *d = static_cast<uint8_t *>(malloc(b.len ? b.len : 1));
	if (d && b.len)
		memcpy(d, b.data, b.len);
	b.len = 0;
	return d;
}

size_t state_entry_next(int s, size_t offset, entry *e, const uint8_t **aux)
{
	const buffer &b = states[s];
	if (offset + sizeof(entry) > b.len)
		return 0;
	memcpy(e, b.data + offset, sizeof(*e));
	size_t sz = entry_size(*e);
	if (offset + sz > b.len)
		return 0;
	if (aux)
		*aux = b.data + offset + sizeof(entry);
	return offset + sz;
}

size_t state_entry_count(int s)
{
	size_t n = 0, off = 0;
	entry e;
	while ((off = state_entry_next(s, off, &e, nullptr)))
		++n;
	return n;
}

bool state_merge(int s, const entry &in, const uint8_t *aux, uint32_t safe, unsigned holdoff)
{
	entry n = in;
	size_t off = 0, next;
	entry x;
	const uint8_t *xaux;
	while ((next = state_entry_next(s, off, &x, &xaux))) {
		if (same_entry(x, xaux, n, aux))
			break;
		off = next;
	}
	if (next) {
		if (x.valid > n.valid && n.valid < safe)
			n.valid = safe;
		if (!n.valid) {
			state_remove(s, off, entry_size(x));
			return true;
		}
		if (holdoff && n.valid != LIFETIME_INFINITE && n.preferred != LIFETIME_INFINITE &&
		    n.valid >= x.valid && n.valid - x.valid < holdoff &&
		    n.preferred >= x.preferred && n.preferred - x.preferred < holdoff)
			return false;
		x.valid = n.valid;
		x.preferred = n.preferred;
		x.t1 = n.t1;
		x.t2 = n.t2;
		x.iaid = n.iaid;
		x.priority = n.priority;
		memcpy(states[s].data + off, &x, sizeof(x));
		return true;
	}
	if (!n.valid)
		return false;
	uint8_t buf[sizeof(entry) + 260] = {};
	memcpy(buf, &n, sizeof(n));
	if (n.auxlen)
		memcpy(buf + sizeof(n), aux, n.auxlen);
	return state_add(s, buf, entry_size(n));
}

void state_age_all()
{
	int64_t now = now_sec();
	uint32_t elapsed = last_ageing < 0 ? 0 : static_cast<uint32_t>(now - last_ageing);
	last_ageing = now;
	static const int aged[] = {STATE_RA_PREFIX, STATE_RA_ROUTE, STATE_RA_DNS,
	                           STATE_RA_SEARCH, STATE_IA_NA,    STATE_IA_PD};
	for (int s : aged)
		age_state(s, elapsed);
}

int64_t now_sec()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec;
}

int64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
