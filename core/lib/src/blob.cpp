// Binary attribute buffers: growth, nesting and plain puts and gets.
#include "blob_buf_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sarn::blob
{

size_t used(const blob_buf *buf)
{
	auto head = reinterpret_cast<const char *>(buf->head);
	return size_t(head - static_cast<const char *>(buf->buf)) + blob_raw_len(buf->head);
}

static bool inside(const blob_buf *buf, const void *p)
{
	auto base = static_cast<const char *>(buf->buf);
	auto c = static_cast<const char *>(p);
	return p && c >= base && c < base + buf->buflen;
}

static int grow_to(blob_buf *buf, size_t need, const void **r1, const void **r2)
{
	if (need <= buf->buflen)
		return 0;
	size_t size = (need + BLOB_BUF_BLOCK - 1) / BLOB_BUF_BLOCK * BLOB_BUF_BLOCK;
	auto old = static_cast<char *>(buf->buf);
	size_t head_off = size_t(reinterpret_cast<char *>(buf->head) - old);
	ptrdiff_t off1 = -1, off2 = -1;
	if (r1 && inside(buf, *r1))
		off1 = static_cast<const char *>(*r1) - old;
	if (r2 && inside(buf, *r2))
		off2 = static_cast<const char *>(*r2) - old;
	auto p = static_cast<char *>(realloc(old, size));
	if (!p)
		return -ENOMEM;
	buf->buf = p;
	buf->buflen = size;
	buf->head = reinterpret_cast<blob_attr *>(p + head_off);
	if (off1 >= 0)
		*r1 = p + off1;
	if (off2 >= 0)
		*r2 = p + off2;
	return 0;
}

blob_attr *reserve(blob_buf *buf, uint32_t hdr, size_t len, bool account, const void **r1,
                   const void **r2)
{
	if (!buf->buf || len > BLOB_ATTR_MAX_LEN - BLOB_ATTR_HDRLEN)
		return nullptr;
	size_t raw = BLOB_ATTR_HDRLEN + len;
	size_t pad = blob_align(raw);
	size_t end = used(buf);
	// Every byte in use ends up inside the outer attribute once all
	// containers are closed, so that is the length to keep expressible.
	if (end + pad > BLOB_ATTR_MAX_LEN)
		return nullptr;
	if (grow_to(buf, end + pad, r1, r2) < 0)
		return nullptr;
	auto attr = reinterpret_cast<blob_attr *>(static_cast<char *>(buf->buf) + end);
	blob_set_be32(attr, (hdr & ~BLOB_ATTR_LEN_MASK) | uint32_t(raw));
	memset(reinterpret_cast<char *>(attr) + raw, 0, pad - raw);
	if (account)
		set_raw_len(buf->head, blob_raw_len(buf->head) + pad);
	return attr;
}

static uint32_t plain_hdr(int id)
{
	return uint32_t(id) << BLOB_ATTR_ID_SHIFT;
}

static bool valid_id(int id)
{
	return id >= 0 && id <= int(BLOB_ATTR_ID_MASK >> BLOB_ATTR_ID_SHIFT);
}

} // namespace sarn::blob

using namespace sarn::blob;

extern "C" {

int blob_buf_init(struct blob_buf *buf, int id)
{
	if (!buf || !valid_id(id))
		return -EINVAL;
	if (!buf->buf) {
		buf->buf = malloc(BLOB_BUF_BLOCK);
		if (!buf->buf) {
			buf->buflen = 0;
			buf->head = nullptr;
			return -ENOMEM;
		}
		buf->buflen = BLOB_BUF_BLOCK;
	}
	buf->head = static_cast<blob_attr *>(buf->buf);
	blob_set_be32(buf->head, plain_hdr(id) | BLOB_ATTR_HDRLEN);
	buf->pending = 0;
	return 0;
}

void blob_buf_free(struct blob_buf *buf)
{
	if (!buf)
		return;
	free(buf->buf);
	buf->buf = nullptr;
	buf->head = nullptr;
	buf->buflen = 0;
	buf->pending = 0;
}

int blob_buf_grow(struct blob_buf *buf, size_t extra)
{
	if (!buf || !buf->buf)
		return -EINVAL;
	size_t end = used(buf);
	if (extra > BLOB_ATTR_MAX_LEN - end)
		return -E2BIG;
	return grow_to(buf, end + extra, nullptr, nullptr);
}

struct blob_attr *blob_new(struct blob_buf *buf, int id, size_t len)
{
	if (!buf || !valid_id(id))
		return nullptr;
	blob_attr *attr = reserve(buf, plain_hdr(id), len, true);
	if (attr)
		memset(blob_data(attr), 0, len);
	return attr;
}

struct blob_attr *blob_put(struct blob_buf *buf, int id, const void *data, size_t len)
{
	if (!buf || !valid_id(id) || (!data && len))
		return nullptr;
	blob_attr *attr = reserve(buf, plain_hdr(id), len, true, &data);
	if (attr && len)
		memcpy(blob_data(attr), data, len);
	return attr;
}

struct blob_attr *blob_put_raw(struct blob_buf *buf, const void *data, size_t len)
{
	if (!buf || !data || len < BLOB_ATTR_HDRLEN)
		return nullptr;
	// Reserve by the header's own rule, then lay the bytes over it.
	blob_attr *attr = reserve(buf, 0, len - BLOB_ATTR_HDRLEN, true, &data);
	if (attr)
		memcpy(attr, data, len);
	return attr;
}

struct blob_attr *blob_put_string(struct blob_buf *buf, int id, const char *str)
{
	if (!str)
		return nullptr;
	return blob_put(buf, id, str, strlen(str) + 1);
}

struct blob_attr *blob_put_u8(struct blob_buf *buf, int id, uint8_t val)
{
	return blob_put(buf, id, &val, 1);
}

struct blob_attr *blob_put_u16(struct blob_buf *buf, int id, uint16_t val)
{
	uint8_t b[2] = {uint8_t(val >> 8), uint8_t(val)};
	return blob_put(buf, id, b, 2);
}

struct blob_attr *blob_put_u32(struct blob_buf *buf, int id, uint32_t val)
{
	uint8_t b[4];
	blob_set_be32(b, val);
	return blob_put(buf, id, b, 4);
}

struct blob_attr *blob_put_u64(struct blob_buf *buf, int id, uint64_t val)
{
	uint8_t b[8];
	blob_set_be32(b, uint32_t(val >> 32));
	blob_set_be32(b + 4, uint32_t(val));
	return blob_put(buf, id, b, 8);
}

uint8_t blob_get_u8(const struct blob_attr *attr)
{
	if (!attr || blob_len(attr) < 1)
		return 0;
	return *static_cast<const uint8_t *>(blob_data(attr));
}

uint16_t blob_get_u16(const struct blob_attr *attr)
{
	if (!attr || blob_len(attr) < 2)
		return 0;
	auto p = static_cast<const uint8_t *>(blob_data(attr));
	return uint16_t((p[0] << 8) | p[1]);
}

uint32_t blob_get_u32(const struct blob_attr *attr)
{
	if (!attr || blob_len(attr) < 4)
		return 0;
	return blob_get_be32(blob_data(attr));
}

uint64_t blob_get_u64(const struct blob_attr *attr)
{
	if (!attr || blob_len(attr) < 8)
		return 0;
	auto p = static_cast<const uint8_t *>(blob_data(attr));
	return (uint64_t(blob_get_be32(p)) << 32) | blob_get_be32(p + 4);
}

const char *blob_get_string(const struct blob_attr *attr)
{
	if (!attr)
		return nullptr;
	size_t len = blob_len(attr);
	auto s = static_cast<const char *>(blob_data(attr));
	if (!len || s[len - 1])
		return nullptr;
	return s;
}

void *blob_nest_start(struct blob_buf *buf, int id)
{
	if (!buf || !buf->buf || !valid_id(id))
		return nullptr;
	size_t parent = size_t(reinterpret_cast<char *>(buf->head) - static_cast<char *>(buf->buf));
	blob_attr *attr = reserve(buf, plain_hdr(id), 0, false);
	if (!attr)
		return nullptr;
	buf->head = attr;
	return open_cookie(parent);
}

void blob_nest_end(struct blob_buf *buf, void *cookie)
{
	if (!buf || !buf->buf || !cookie)
		return;
	size_t parent = size_t(reinterpret_cast<uintptr_t>(cookie)) - 1;
	if (parent >= buf->buflen)
		return;
	blob_attr *nested = buf->head;
	auto p = reinterpret_cast<blob_attr *>(static_cast<char *>(buf->buf) + parent);
	if (p >= nested)
		return;
	set_raw_len(p, blob_raw_len(p) + blob_pad_len(nested));
	buf->head = p;
}

struct blob_attr *blob_memdup(const struct blob_attr *attr)
{
	if (!attr || blob_raw_len(attr) < BLOB_ATTR_HDRLEN)
		return nullptr;
	size_t raw = blob_raw_len(attr), pad = blob_pad_len(attr);
	auto copy = static_cast<char *>(malloc(pad));
	if (!copy)
		return nullptr;
	memcpy(copy, attr, raw);
	memset(copy + raw, 0, pad - raw);
	return reinterpret_cast<blob_attr *>(copy);
}

} // extern "C"
