// The kernel's wireless-extensions event stream of scan results, event by
// event: a 4-byte header (length, request code) and the payload the code's
// descriptor gives.
#include "wext.h"

#include <cmath>
#include <cstring>

namespace
{

enum kind : uint8_t { K_NULL, K_CHAR, K_UINT, K_FREQ, K_ADDR, K_POINT, K_PARAM, K_QUAL };

struct descriptor {
	uint16_t cmd;
	kind k;
	uint16_t token_size;
	uint16_t min_tokens;
	uint16_t max_tokens; // 0: no maximum
};

// the kernel's standard requests and events (the ones a stream carries)
const descriptor descriptors[] = {
        {0x8B00, K_NULL, 0, 0, 0},     {0x8B01, K_CHAR, 0, 0, 0},
        {0x8B02, K_PARAM, 0, 0, 0},    {0x8B03, K_PARAM, 0, 0, 0},
        {0x8B04, K_FREQ, 0, 0, 0},     {0x8B05, K_FREQ, 0, 0, 0},
        {0x8B06, K_UINT, 0, 0, 0},     {0x8B07, K_UINT, 0, 0, 0},
        {0x8B08, K_PARAM, 0, 0, 0},    {0x8B09, K_PARAM, 0, 0, 0},
        {0x8B0A, K_NULL, 0, 0, 0},     {0x8B0B, K_POINT, 1, 0, 0},
        {0x8B0C, K_NULL, 0, 0, 0},     {0x8B0D, K_POINT, 1, 0, 0},
        {0x8B10, K_POINT, 24, 0, 8},   {0x8B11, K_POINT, 24, 0, 8},
        {0x8B12, K_POINT, 1, 0, 32},   {0x8B13, K_POINT, 1, 0, 32},
        {0x8B14, K_ADDR, 0, 0, 0},     {0x8B15, K_ADDR, 0, 0, 0},
        {0x8B16, K_POINT, 1, 0, 64},   {0x8B17, K_POINT, 36, 0, 64},
        {0x8B18, K_POINT, 1, 0, 0},    {0x8B19, K_POINT, 1, 0, 65535},
        {0x8B1A, K_POINT, 1, 0, 32},   {0x8B1B, K_POINT, 1, 0, 32},
        {0x8B1C, K_POINT, 1, 0, 32},   {0x8B1D, K_POINT, 1, 0, 32},
        {0x8B20, K_PARAM, 0, 0, 0},    {0x8B21, K_PARAM, 0, 0, 0},
        {0x8B22, K_PARAM, 0, 0, 0},    {0x8B23, K_PARAM, 0, 0, 0},
        {0x8B24, K_PARAM, 0, 0, 0},    {0x8B25, K_PARAM, 0, 0, 0},
        {0x8B26, K_PARAM, 0, 0, 0},    {0x8B27, K_PARAM, 0, 0, 0},
        {0x8B28, K_PARAM, 0, 0, 0},    {0x8B29, K_PARAM, 0, 0, 0},
        {0x8B2A, K_POINT, 1, 0, 64},   {0x8B2B, K_POINT, 1, 0, 64},
        {0x8B2C, K_PARAM, 0, 0, 0},    {0x8B2D, K_PARAM, 0, 0, 0},
        {0x8B30, K_POINT, 1, 0, 1024}, {0x8B31, K_POINT, 1, 0, 1024},
        {0x8B32, K_PARAM, 0, 0, 0},    {0x8B33, K_PARAM, 0, 0, 0},
        {0x8B34, K_POINT, 1, 0, 104},  {0x8B35, K_POINT, 1, 0, 104},
        {0x8B36, K_POINT, 1, 0, 40},   {0x8C00, K_ADDR, 0, 0, 0},
        {0x8C01, K_QUAL, 0, 0, 0},     {0x8C02, K_POINT, 1, 0, 256},
        {0x8C03, K_ADDR, 0, 0, 0},     {0x8C04, K_ADDR, 0, 0, 0},
        {0x8C05, K_POINT, 1, 0, 1024}, {0x8C06, K_POINT, 1, 0, 28},
        {0x8C07, K_POINT, 1, 0, 1024}, {0x8C08, K_POINT, 1, 0, 1024},
        {0x8C09, K_POINT, 1, 0, 28},
};

const descriptor *descriptor_of(uint16_t cmd)
{
	for (const descriptor &d : descriptors)
		if (d.cmd == cmd)
			return &d;
	return nullptr;
}

size_t fixed_size(kind k)
{
	switch (k) {
	case K_CHAR:
		return 16;
	case K_UINT:
	case K_QUAL:
		return 4;
	case K_FREQ:
	case K_PARAM:
		return 8;
	case K_ADDR:
		return 16;
	default:
		return 0;
	}
}

uint16_t get16(const uint8_t *p)
{
	uint16_t v;
	memcpy(&v, p, 2);
	return v;
}

struct parser {
	const wext_range_freq *freqs;
	int nfreqs;
	uint8_t max_qual;
	char *out;
	int size;
	int used;
	bool have_cell;
	bool full;
	polvex_scanlist_entry cell;

	void store()
	{
		if (!have_cell)
			return;
		have_cell = false;
		if (used + int(sizeof(cell)) > size) {
			full = true;
			return;
		}
		if (!cell.crypto.enabled)
			memset(&cell.crypto, 0, sizeof(cell.crypto));
		memcpy(out + used, &cell, sizeof(cell));
		used += int(sizeof(cell));
		if (used + int(sizeof(cell)) > size)
			full = true;
	}

	void fixed(uint16_t cmd, const uint8_t *v)
	{
		switch (cmd) {
		case 0x8B15: // SIOCGIWAP: a new cell
			store();
			if (full)
				return;
			memset(&cell, 0, sizeof(cell));
			memcpy(cell.mac, v + 2, 6); // sa_data of the sockaddr
			have_cell = true;
			break;
		case 0x8B07: { // SIOCGIWMODE
			uint32_t m;
			memcpy(&m, v, 4);
			cell.mode = m == 1             ? POLVEX_OPMODE_ADHOC
			            : m == 2 || m == 3 ? POLVEX_OPMODE_MASTER
			                               : POLVEX_OPMODE_UNKNOWN;
			break;
		}
		case 0x8B05: { // SIOCGIWFREQ
			int32_t m;
			int16_t e;
			memcpy(&m, v, 4);
			memcpy(&e, v + 4, 2);
			if (m >= 0 && m < 1000) {
				cell.channel = uint8_t(m);
				break;
			}
			double hz = double(m) * pow(10.0, e);
			for (int k = 0; k < nfreqs; k++)
				if (freqs[k].hz == hz) {
					cell.channel = uint8_t(freqs[k].channel);
					break;
				}
			break;
		}
		case 0x8C01: // IWEVQUAL
			cell.quality = v[0];
			cell.signal = v[1];
			cell.quality_max = max_qual;
			break;
		}
	}

	void elements(const uint8_t *ie, size_t left)
	{
		static const uint8_t ms_oui[3] = {0x00, 0x50, 0xf2};
		while (left >= 2 && ie[1] <= left - 2) {
			const uint8_t *b = ie + 2;
			uint8_t n = ie[1];
			if (ie[0] == 48)
				polvex_parse_rsn(&cell.crypto, const_cast<uint8_t *>(b), n,
				                 POLVEX_CIPHER_CCMP, POLVEX_KMGMT_8021x);
			else if (ie[0] == 221 && n >= 4 && !memcmp(b, ms_oui, 3) && b[3] == 1)
				polvex_parse_rsn(&cell.crypto, const_cast<uint8_t *>(b + 4),
				                 uint8_t(n - 4), POLVEX_CIPHER_TKIP,
				                 POLVEX_KMGMT_PSK);
			left -= n + 2u;
			ie += n + 2;
		}
	}

	void point(uint16_t cmd, uint16_t length, uint16_t flags, const uint8_t *data)
	{
		switch (cmd) {
		case 0x8B1B: // SIOCGIWESSID
			if (data && length && flags) {
				size_t n = length > POLVEX_ESSID_MAX_SIZE ? POLVEX_ESSID_MAX_SIZE
				                                          : length;
				memcpy(cell.ssid, data, n);
				cell.ssid[n] = 0;
			}
			break;
		case 0x8B2B: // SIOCGIWENCODE
			if (!(flags & 0x8000))
				cell.crypto.enabled = 1;
			break;
		case 0x8C05: // IWEVGENIE
			if (data)
				elements(data, length);
			break;
		}
	}
};

} // namespace

int wext_parse_stream(const uint8_t *data, size_t len, int version, const wext_range_freq *freqs,
                      int nfreqs, uint8_t max_qual, char *out, int size)
{
	parser p = {freqs, nfreqs, max_qual, out, size, 0, false, false, {}};
	// the pointer field of a variable payload is in the stream up to version 18
	const size_t ptr = version <= 18 ? sizeof(char *) : 0;
	size_t pos = 0;
	while (len - pos >= 4 && !p.full) {
		uint16_t elen = get16(data + pos), cmd = get16(data + pos + 2);
		if (elen <= 4 || elen > len - pos) {
			p.have_cell = false; // the cell in progress is dropped
			return p.used;
		}
		const uint8_t *payload = data + pos + 4;
		size_t plen = elen - 4u;
		pos += elen;
		const descriptor *d = descriptor_of(cmd);
		if (!d || d->k == K_NULL)
			continue;
		if (d->k == K_POINT) {
			if (plen < ptr + 4)
				continue;
			uint16_t count = get16(payload + ptr), flags = get16(payload + ptr + 2);
			const uint8_t *body = payload + ptr + 4;
			size_t avail = plen - ptr - 4;
			size_t bytes = size_t(count) * d->token_size;
			bool ok = bytes <= avail && count >= d->min_tokens &&
			          (!d->max_tokens || count <= d->max_tokens);
			if (p.have_cell)
				p.point(cmd, ok ? count : 0, flags, ok ? body : nullptr);
			continue;
		}
		size_t fs = fixed_size(d->k);
		if (plen < fs) {
			p.have_cell = false;
			return p.used;
		}
		for (size_t off = 0; off + fs <= plen && !p.full; off += fs)
			if (cmd == 0x8B15 || p.have_cell)
				p.fixed(cmd, payload + off);
	}
	p.store();
	return p.used;
}
