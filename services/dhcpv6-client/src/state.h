// The client's whole view of its interface: numbered byte buffers, the
// entry records of leases and router-advertisement data, and their ageing.
#pragma once
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

enum state_id {
	STATE_CLIENT_ID,
	STATE_SERVER_ID,
	STATE_SERVER_CAND,
	STATE_SERVER_ADDR,
	STATE_ORO,
	STATE_DNS,
	STATE_SEARCH,
	STATE_IA_NA,
	STATE_IA_PD,
	STATE_PREFIXES,
	STATE_CUSTOM_OPTS,
	STATE_SNTP_IP,
	STATE_NTP_IP,
	STATE_NTP_FQDN,
	STATE_SIP_IP,
	STATE_SIP_FQDN,
	STATE_RA_ROUTE,
	STATE_RA_PREFIX,
	STATE_RA_DNS,
	STATE_RA_SEARCH,
	STATE_AFTR_NAME,
	STATE_OPTS,
	STATE_CER,
	STATE_S46_MAPT,
	STATE_S46_MAPE,
	STATE_S46_LW,
	STATE_PASSTHRU,
	STATE_MAX
};

constexpr size_t STATE_LIMIT = 1024;
constexpr uint32_t LIFETIME_INFINITE = UINT32_MAX;

// The fixed part of an entry; `auxlen` bytes follow, padded to 4.
struct entry {
	in6_addr router;
	uint8_t auxlen;
	uint8_t length;
	in6_addr target;
	int16_t priority;
	uint32_t valid;
	uint32_t preferred;
	uint32_t t1;
	uint32_t t2;
	uint32_t iaid;
};

inline size_t entry_size(const entry &e)
{
	return sizeof(entry) + ((e.auxlen + 3u) & ~3u);
}

// Store operations; add and insert return false when the buffer would pass
// the limit, and the caller drops the item.
bool state_add(int s, const void *data, size_t len);
bool state_insert(int s, size_t offset, const void *data, size_t len);
void state_remove(int s, size_t offset, size_t len);
void state_clear(int s);
const uint8_t *state_get(int s, size_t *len);
// Hands the bytes over (the caller frees them with free()) and empties the state.
uint8_t *state_move(int s, size_t *len);

// Walks the entries of a state: `e` receives a copy of the fixed part,
// `aux` points at the auxiliary bytes. Returns the offset of the next one,
// or 0 at the end.
size_t state_entry_next(int s, size_t offset, entry *e, const uint8_t **aux);
size_t state_entry_count(int s);

// Merges one entry; reports whether the state changed.
bool state_merge(int s, const entry &e, const uint8_t *aux, uint32_t safe, unsigned holdoff);
// Subtracts the seconds since the previous ageing from every lifetime.
void state_age_all();

// Monotonic seconds and milliseconds.
int64_t now_sec();
int64_t now_ms();
