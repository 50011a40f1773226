#include "options.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <libsarn/hex.h>
#include <stdlib.h>
#include <string.h>

#include "wire.h"

namespace
{

constexpr uint16_t INT_NP = OPT_INTERNAL | OPT_NO_PASSTHRU;

const option_row table[] = {
        {1, INT_NP, nullptr},
        {2, INT_NP, nullptr},
        {3, INT_NP, nullptr},
        {4, INT_NP, nullptr},
        {5, INT_NP, nullptr},
        {6, OPT_INTERNAL, nullptr},
        {7, INT_NP, nullptr},
        {8, OPT_INTERNAL, nullptr},
        {9, OPT_INTERNAL, nullptr},
        {11, OPT_HEX | OPT_NO_PASSTHRU, "authentication"},
        {12, INT_NP, nullptr},
        {13, INT_NP, nullptr},
        {14, OPT_INTERNAL, nullptr},
        {15, OPT_USER_CLASS | OPT_ARRAY, "userclass"},
        {16, OPT_HEX, "vendorclass"},
        {18, OPT_INTERNAL, nullptr},
        {19, OPT_INTERNAL, nullptr},
        {20, INT_NP, nullptr},
        {21, OPT_DNS_STR | OPT_ORO, "sipserver_d"},
        {22, OPT_IP6 | OPT_ARRAY | OPT_ORO, "sipserver_a"},
        {23, OPT_IP6 | OPT_ARRAY | OPT_ORO, "dns"},
        {24, OPT_DNS_STR | OPT_ORO, "search"},
        {25, INT_NP, nullptr},
        {26, OPT_INTERNAL, nullptr},
        {31, OPT_IP6 | OPT_ARRAY | OPT_ORO, "sntpservers"},
        {32, INT_NP | OPT_ORO | OPT_ORO_STATELESS, nullptr},
        {37, INT_NP, nullptr},
        {38, INT_NP, nullptr},
        {39, INT_NP | OPT_ORO, nullptr},
        {43, INT_NP, nullptr},
        {44, INT_NP, nullptr},
        {45, INT_NP, nullptr},
        {46, INT_NP, nullptr},
        {47, INT_NP, nullptr},
        {48, INT_NP, nullptr},
        {53, INT_NP, nullptr},
        {56, OPT_HEX | OPT_ORO, "ntpserver"},
        {61, INT_NP, nullptr},
        {64, INT_NP | OPT_ORO, nullptr},
        {66, INT_NP, nullptr},
        {67, OPT_INTERNAL | OPT_ORO | OPT_ORO_STATEFUL, nullptr},
        {68, OPT_HEX, "vss"},
        {79, INT_NP, nullptr},
        {80, INT_NP, nullptr},
        {81, INT_NP, nullptr},
        {82, INT_NP | OPT_ORO | OPT_ORO_SOLICIT, nullptr},
        {83, INT_NP | OPT_ORO | OPT_ORO_STATELESS, nullptr},
        {87, INT_NP, nullptr},
        {89, INT_NP, nullptr},
        {90, INT_NP, nullptr},
        {91, INT_NP, nullptr},
        {92, INT_NP, nullptr},
        {93, INT_NP, nullptr},
        {94, INT_NP | OPT_ORO, nullptr},
        {95, INT_NP | OPT_ORO, nullptr},
        {96, INT_NP | OPT_ORO, nullptr},
        {100, INT_NP, nullptr},
        {101, INT_NP, nullptr},
        {102, INT_NP, nullptr},
        {105, INT_NP, nullptr},
        {106, INT_NP, nullptr},
        {107, INT_NP, nullptr},
        {108, INT_NP, nullptr},
        {109, INT_NP, nullptr},
        {110, INT_NP, nullptr},
        {112, OPT_STR | OPT_NO_PASSTHRU, "mud_url_v6"},
        {114, INT_NP, nullptr},
        {115, INT_NP, nullptr},
        {116, INT_NP, nullptr},
        {117, INT_NP, nullptr},
        {118, INT_NP, nullptr},
        {119, INT_NP, nullptr},
        {120, INT_NP, nullptr},
        {121, INT_NP, nullptr},
        {122, INT_NP, nullptr},
        {123, INT_NP, nullptr},
        {124, INT_NP, nullptr},
        {125, INT_NP, nullptr},
        {126, INT_NP, nullptr},
        {127, INT_NP, nullptr},
        {128, INT_NP, nullptr},
        {129, INT_NP, nullptr},
        {130, INT_NP, nullptr},
        {131, INT_NP, nullptr},
        {132, INT_NP, nullptr},
        {133, INT_NP, nullptr},
        {134, INT_NP, nullptr},
        {135, INT_NP, nullptr},
        {0, 0, nullptr},
};
static_assert(sizeof(table) / sizeof(table[0]) == 89, "88 rows and the end marker");

bool is_sep(char c)
{
	return c == ' ' || c == ',' || c == '\t';
}

} // namespace

const option_row *option_by_code(uint16_t code)
{
	for (const option_row *r = table; r->code; ++r)
		if (r->code == code)
			return r;
	return nullptr;
}

const option_row *option_by_name(const char *name)
{
	for (const option_row *r = table; r->code; ++r)
		if (r->name && !strcmp(r->name, name))
			return r;
	return nullptr;
}

int hex_decode(const char *text, uint8_t *out, size_t size)
{
	size_t o = 0;
	for (const char *p = text; *p;) {
		int hi = hex_digit_value(*p);
		if (hi < 0) {
			++p;
			continue;
		}
		int lo = hex_digit_value(p[1]);
		if (lo < 0 || o >= size)
			return -1;
		out[o++] = static_cast<uint8_t>(hi << 4 | lo);
		p += 2;
	}
	return static_cast<int>(o);
}

int option_parse_value(uint16_t flags, const char *value, uint8_t *out, size_t size)
{
	int type = flags & OPT_MASK_SIZE;
	if (type == OPT_HEX)
		return hex_decode(value, out, size);
	if (type == OPT_STR) {
		size_t l = strlen(value);
		if (l > size)
			return -1;
		memcpy(out, value, l);
		return static_cast<int>(l);
	}
	size_t o = 0;
	int words = 0;
	const char *p = value;
	while (*p) {
		while (is_sep(*p))
			++p;
		if (!*p)
			break;
		const char *w = p;
		while (*p && !is_sep(*p))
			++p;
		size_t wl = static_cast<size_t>(p - w);
		if (++words > 1 && !(flags & OPT_ARRAY))
			return -1;
		char word[512];
		if (wl >= sizeof(word))
			return -1;
		memcpy(word, w, wl);
		word[wl] = 0;
		if (type == OPT_IP6) {
			if (o + 16 > size || inet_pton(AF_INET6, word, out + o) != 1)
				return -1;
			o += 16;
		} else if (type == OPT_DNS_STR) {
			uint8_t buf[257];
			int l = dn_compress_plain(word, buf, sizeof(buf));
			if (l < 0 || o + static_cast<size_t>(l) > size)
				return -1;
			memcpy(out + o, buf, static_cast<size_t>(l));
			o += static_cast<size_t>(l);
		} else if (type == OPT_USER_CLASS) {
			if (wl > 0xffff || o + 2 + wl > size)
				return -1;
			put16(out + o, static_cast<uint16_t>(wl));
			memcpy(out + o + 2, word, wl);
			o += 2 + wl;
		} else {
			return -1;
		}
	}
	return static_cast<int>(o);
}

int option_parse_x(const char *arg, uint16_t *code, uint8_t *out, size_t size)
{
	const char *colon = strchr(arg, ':');
	if (!colon || colon == arg || !colon[1])
		return -1;
	char name[64];
	size_t nl = static_cast<size_t>(colon - arg);
	if (nl >= sizeof(name))
		return -1;
	memcpy(name, arg, nl);
	name[nl] = 0;
	const char *value = colon + 1;
	const option_row *row = option_by_name(name);
	if (row) {
		*code = row->code;
	} else {
		char *end;
		errno = 0;
		unsigned long c = strtoul(name, &end, 0);
		if (errno || *end || c >= 65536)
			return -1;
		*code = static_cast<uint16_t>(c);
		row = option_by_code(*code);
	}
	if (row && (row->flags & OPT_INTERNAL))
		return -1;
	if (row)
		return option_parse_value(row->flags, value, out, size);
	size_t vl = strlen(value);
	if ((value[0] == '"' || value[0] == '\'') && vl >= 2 && value[vl - 1] == value[0]) {
		// the quotes are part of the text sent
		if (vl > size)
			return -1;
		memcpy(out, value, vl);
		return static_cast<int>(vl);
	}
	return hex_decode(value, out, size);
}
