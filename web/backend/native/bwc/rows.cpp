#include "rows.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace bwc
{

namespace
{

// One row without its trailing comma and line end.
int format_one(ring_kind kind, const unsigned char *p, char *buf, size_t len)
{
	switch (kind) {
	case ring_kind::iface: {
		if_record r;
		memcpy(&r, p, sizeof(r));
		return snprintf(buf, len,
		                "[ %" PRIu32 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %" PRIu64
		                " ]",
		                r.time, r.rx_bytes, r.rx_packets, r.tx_bytes, r.tx_packets);
	}
	case ring_kind::radio: {
		radio_record r;
		memcpy(&r, p, sizeof(r));
		return snprintf(buf, len, "[ %" PRIu32 ", %" PRIu32 ", %u, %u ]", r.time, r.rate,
		                unsigned(r.rssi), unsigned(r.noise));
	}
	case ring_kind::conn: {
		conn_record r;
		memcpy(&r, p, sizeof(r));
		return snprintf(buf, len, "[ %" PRIu32 ", %" PRIu32 ", %" PRIu32 ", %" PRIu32 " ]",
		                r.time, r.udp, r.tcp, r.other);
	}
	case ring_kind::load: {
		load_record r;
		memcpy(&r, p, sizeof(r));
		return snprintf(buf, len, "[ %" PRIu32 ", %u, %u, %u ]", r.time, unsigned(r.load1),
		                unsigned(r.load5), unsigned(r.load15));
	}
	}
	return 0;
}

} // namespace

void format_rows(ring_kind kind, const unsigned char *records, size_t count, std::string &out)
{
	const size_t size = ring_spec_of(kind).size;
	bool first = true;
	for (size_t i = 0; i < count; i++) {
		const unsigned char *p = records + i * size;
		uint32_t t;
		memcpy(&t, p, sizeof(t));
		if (!t)
			continue;
		// The comma belongs to the row before: the last row printed has
		// none, even when a damaged file leaves the last slot empty.
		if (!first)
			out += ",\n";
		first = false;
		char buf[128];
		int n = format_one(kind, p, buf, sizeof(buf));
		out.append(buf, size_t(n));
	}
	if (!first)
		out += '\n';
}

} // namespace bwc
