#include "vesk_proto.h"

#include <libsarn/blobval.h>

#include <cstring>

namespace
{

enum shape { none, u8, u32, string, nested };

const shape attr_shape[VESK_ATTR_MAX] = {
        none, u32, string, u32, string, u32, nested, nested, u32, u8, u8, string, string,
};

bool check_nested(const blob_attr *attr)
{
	// Members must be framed blobval attributes; their contents are
	// checked by whoever parses them (blobval_parse passes over bad ones).
	const blob_attr *pos;
	size_t rem;
	size_t total = 0;
	blob_for_each_attr(pos, attr, rem)
	{
		if (!blob_is_extended(pos))
			return false;
		total += blob_step(pos, rem);
	}
	return total == blob_len(attr);
}

bool check(const blob_attr *attr, shape s)
{
	size_t len = blob_len(attr);
	const char *p = static_cast<const char *>(blob_data(attr));
	switch (s) {
	case u8:
		return len == 1;
	case u32:
		return len == 4;
	case string:
		return len >= 1 && p[len - 1] == 0 && memchr(p, 0, len) == p + len - 1;
	case nested:
		return check_nested(attr);
	default:
		return false;
	}
}

} // namespace

bool vesk_proto_read_hdr(const void *buf, struct vesk_msghdr *hdr)
{
	const uint8_t *b = static_cast<const uint8_t *>(buf);
	hdr->version = b[0];
	hdr->type = b[1] & ~VESK_MSG_FD;
	hdr->has_fd = b[1] & VESK_MSG_FD;
	hdr->seq = uint16_t((b[2] << 8) | b[3]);
	hdr->peer = blob_get_be32(b + 4);
	return hdr->version == VESK_PROTO_VERSION && hdr->type < VESK_MSG_MAX;
}

void vesk_proto_write_hdr(void *buf, const struct vesk_msghdr *hdr)
{
	uint8_t *b = static_cast<uint8_t *>(buf);
	b[0] = VESK_PROTO_VERSION;
	b[1] = uint8_t(hdr->type | (hdr->has_fd ? VESK_MSG_FD : 0));
	b[2] = uint8_t(hdr->seq >> 8);
	b[3] = uint8_t(hdr->seq);
	blob_set_be32(b + 4, hdr->peer);
}

size_t vesk_proto_msg_len(const void *buf)
{
	const blob_attr *body = reinterpret_cast<const blob_attr *>(
	        static_cast<const uint8_t *>(buf) + VESK_MSG_HDRLEN);
	if (blob_id(body) != 0 || blob_is_extended(body))
		return 0;
	size_t raw = blob_raw_len(body);
	if (raw < BLOB_ATTR_HDRLEN || raw > VESK_MAX_MSGLEN - VESK_MSG_HDRLEN)
		return 0;
	return VESK_MSG_HDRLEN + raw;
}

bool vesk_proto_parse(const struct blob_attr *body, size_t len, struct blob_attr **tb)
{
	for (int i = 0; i < VESK_ATTR_MAX; i++)
		tb[i] = nullptr;
	if (len < BLOB_ATTR_HDRLEN || blob_raw_len(body) > len)
		return false;
	const blob_attr *pos;
	size_t rem;
	size_t seen = 0;
	blob_for_each_attr(pos, body, rem)
	{
		seen += blob_step(pos, rem);
		unsigned id = blob_id(pos);
		if (blob_is_extended(pos) || id == 0 || id >= VESK_ATTR_MAX)
			return false;
		if (!check(pos, attr_shape[id]))
			return false;
		tb[id] = const_cast<blob_attr *>(pos);
	}
	return seen == blob_len(body);
}

bool vesk_proto_match(const char *pattern, const char *name)
{
	if (!pattern || !*pattern)
		return true;
	size_t len = strlen(pattern);
	if (pattern[len - 1] == '*')
		return strncmp(pattern, name, len - 1) == 0;
	return strcmp(pattern, name) == 0;
}
