// blobval: named typed values, their checks, the policy parser and builders.
#include "blob_buf_internal.h"

#include <libsarn/blobval.h>

#include <cerrno>
#include <cstring>

using namespace sarn::blob;

namespace
{

constexpr size_t max_name = 0xffff;

// Exact value sizes by type (unspec, array, table, string, int64, int32,
// int16, int8, double); 0 for the types of any length.
constexpr size_t fixed_size[BLOBVAL_TYPE_LAST + 1] = {0, 0, 0, 0, 8, 4, 2, 1, 8};

bool type_ok(int type)
{
	return type >= 0 && type <= BLOBVAL_TYPE_LAST;
}

uint32_t ext_hdr(int type)
{
	return BLOB_ATTR_EXTENDED | (uint32_t(type) << BLOB_ATTR_ID_SHIFT);
}

void put_name(blob_attr *attr, const char *name, size_t namelen)
{
	auto p = static_cast<uint8_t *>(blob_data(attr));
	size_t hdr = blobval_hdrlen(namelen);
	p[0] = uint8_t(namelen >> 8);
	p[1] = uint8_t(namelen);
	if (namelen)
		memcpy(p + 2, name, namelen);
	memset(p + 2 + namelen, 0, hdr - 2 - namelen);
}

// Append a named attribute with room for `len` value bytes; the value is
// left for the caller. `data` is rebased when it points into the buffer.
blob_attr *new_field(blob_buf *buf, int type, const char *name, size_t len, bool account,
                     const void **data, int *err)
{
	if (!buf || !buf->buf || !type_ok(type)) {
		*err = -EINVAL;
		return nullptr;
	}
	if (!name)
		name = "";
	size_t namelen = strlen(name);
	if (namelen > max_name) {
		*err = -EINVAL;
		return nullptr;
	}
	size_t hdr = blobval_hdrlen(namelen);
	if (len > BLOB_ATTR_MAX_LEN - BLOB_ATTR_HDRLEN - hdr) {
		*err = -E2BIG;
		return nullptr;
	}
	const void *n = name;
	blob_attr *attr = reserve(buf, ext_hdr(type), hdr + len, account, &n, data);
	if (!attr) {
		*err = sarn::blob::used(buf) + blob_align(BLOB_ATTR_HDRLEN + hdr + len) >
		                       BLOB_ATTR_MAX_LEN
		               ? -E2BIG
		               : -ENOMEM;
		return nullptr;
	}
	put_name(attr, static_cast<const char *>(n), namelen);
	return attr;
}

bool name_is(const char *pname, const char *name, size_t namelen)
{
	return strnlen(pname, namelen + 1) == namelen && !memcmp(pname, name, namelen);
}

void store_be(uint8_t *p, uint64_t v, size_t n)
{
	for (size_t i = 0; i < n; i++)
		p[i] = uint8_t(v >> (8 * (n - 1 - i)));
}

uint64_t load_be(const struct blob_attr *attr, size_t n)
{
	if (!attr || blobval_len(attr) != n)
		return 0;
	auto p = static_cast<const uint8_t *>(blobval_data(attr));
	uint64_t v = 0;
	for (size_t i = 0; i < n; i++)
		v = (v << 8) | p[i];
	return v;
}

int add_int(blob_buf *buf, int type, const char *name, uint64_t val, size_t n)
{
	uint8_t b[8];
	store_be(b, val, n);
	return blobval_add_field(buf, type, name, b, n);
}

bool start_parse(const blobval_policy *policy, int n, blob_attr **tb, const void *data, size_t len)
{
	if (n < 0 || (n > 0 && (!policy || !tb)) || (!data && len))
		return false;
	for (int i = 0; i < n; i++)
		tb[i] = nullptr;
	return true;
}

} // namespace

extern "C" {

bool blobval_check_attr(const struct blob_attr *attr, bool name_required)
{
	if (!attr || blob_raw_len(attr) < BLOB_ATTR_HDRLEN || !blob_is_extended(attr))
		return false;
	int type = blobval_type(attr);
	if (!type_ok(type))
		return false;
	size_t plen = blob_len(attr);
	if (plen < 2)
		return false;
	size_t namelen = blobval_namelen(attr);
	size_t hdr = blobval_hdrlen(namelen);
	if (hdr > plen)
		return false;
	if (blobval_name(attr)[namelen] != '\0')
		return false;
	if (name_required && !namelen)
		return false;
	size_t vlen = plen - hdr;
	auto value = static_cast<const char *>(blob_data(attr)) + hdr;
	if (type == BLOBVAL_TYPE_STRING)
		return vlen >= 1 && value[vlen - 1] == '\0';
	if (fixed_size[type])
		return vlen == fixed_size[type];
	return true;
}

bool blobval_check_attr_len(const struct blob_attr *attr, bool name_required, size_t len)
{
	return attr && blob_attr_fits(attr, len) && blobval_check_attr(attr, name_required);
}

int blobval_parse(const struct blobval_policy *policy, int n, struct blob_attr **tb,
                  const void *data, size_t len)
{
	if (!start_parse(policy, n, tb, data, len))
		return -EINVAL;
	struct blob_attr *pos;
	size_t rem;
	blob_for_each_attr_len(pos, data, len, rem)
	{
		if (!blobval_check_attr(pos, true))
			continue;
		const char *name = blobval_name(pos);
		size_t namelen = blobval_namelen(pos);
		int type = blobval_type(pos);
		for (int i = 0; i < n; i++) {
			const blobval_policy &p = policy[i];
			if (!p.name || (p.type != BLOBVAL_TYPE_UNSPEC && p.type != type))
				continue;
			if (name_is(p.name, name, namelen))
				tb[i] = pos;
		}
	}
	return rem ? -EINVAL : 0;
}

int blobval_parse_array(const struct blobval_policy *policy, int n, struct blob_attr **tb,
                        const void *data, size_t len)
{
	if (!start_parse(policy, n, tb, data, len))
		return -EINVAL;
	struct blob_attr *pos;
	size_t rem;
	int i = 0;
	blob_for_each_attr_len(pos, data, len, rem)
	{
		if (i >= n)
			return 0;
		int type = policy[i].type;
		if (blobval_check_attr(pos, false) &&
		    (type == BLOBVAL_TYPE_UNSPEC || type == blobval_type(pos)))
			tb[i] = pos;
		i++;
	}
	return rem ? -EINVAL : 0;
}

int blobval_add_field(struct blob_buf *buf, int type, const char *name, const void *data,
                      size_t len)
{
	if (!data && len)
		return -EINVAL;
	int err = 0;
	blob_attr *attr = new_field(buf, type, name, len, true, &data, &err);
	if (!attr)
		return err;
	if (len)
		memcpy(blobval_data(attr), data, len);
	return 0;
}

int blobval_add_string(struct blob_buf *buf, const char *name, const char *str)
{
	if (!str)
		return -EINVAL;
	return blobval_add_field(buf, BLOBVAL_TYPE_STRING, name, str, strlen(str) + 1);
}

int blobval_add_u8(struct blob_buf *buf, const char *name, uint8_t val)
{
	return add_int(buf, BLOBVAL_TYPE_INT8, name, val, 1);
}

int blobval_add_u16(struct blob_buf *buf, const char *name, uint16_t val)
{
	return add_int(buf, BLOBVAL_TYPE_INT16, name, val, 2);
}

int blobval_add_u32(struct blob_buf *buf, const char *name, uint32_t val)
{
	return add_int(buf, BLOBVAL_TYPE_INT32, name, val, 4);
}

int blobval_add_u64(struct blob_buf *buf, const char *name, uint64_t val)
{
	return add_int(buf, BLOBVAL_TYPE_INT64, name, val, 8);
}

int blobval_add_double(struct blob_buf *buf, const char *name, double val)
{
	uint64_t bits;
	memcpy(&bits, &val, sizeof(bits));
	return add_int(buf, BLOBVAL_TYPE_DOUBLE, name, bits, 8);
}

int blobval_add_blob(struct blob_buf *buf, const struct blob_attr *attr)
{
	if (!buf || !attr || blob_raw_len(attr) < BLOB_ATTR_HDRLEN)
		return -EINVAL;
	if (!blob_put_raw(buf, attr, blob_raw_len(attr)))
		return -ENOMEM;
	return 0;
}

void *blobval_open_nested(struct blob_buf *buf, const char *name, bool array)
{
	if (!buf || !buf->buf)
		return nullptr;
	size_t parent = size_t(reinterpret_cast<char *>(buf->head) - static_cast<char *>(buf->buf));
	int err;
	blob_attr *attr = new_field(buf, array ? BLOBVAL_TYPE_ARRAY : BLOBVAL_TYPE_TABLE, name, 0,
	                            false, nullptr, &err);
	if (!attr)
		return nullptr;
	buf->head = attr;
	return open_cookie(parent);
}

void *blobval_open_table(struct blob_buf *buf, const char *name)
{
	return blobval_open_nested(buf, name, false);
}

void *blobval_open_array(struct blob_buf *buf, const char *name)
{
	return blobval_open_nested(buf, name, true);
}

void blobval_close_table(struct blob_buf *buf, void *cookie)
{
	blob_nest_end(buf, cookie);
}

void blobval_close_array(struct blob_buf *buf, void *cookie)
{
	blob_nest_end(buf, cookie);
}

char *blobval_alloc_string_buffer(struct blob_buf *buf, const char *name, size_t maxlen)
{
	if (!buf || maxlen >= BLOB_ATTR_MAX_LEN)
		return nullptr;
	int err;
	blob_attr *attr =
	        new_field(buf, BLOBVAL_TYPE_STRING, name, maxlen + 1, true, nullptr, &err);
	if (!attr)
		return nullptr;
	auto data = static_cast<char *>(blobval_data(attr));
	memset(data, 0, maxlen + 1);
	buf->pending = size_t(reinterpret_cast<char *>(attr) - static_cast<char *>(buf->buf)) + 1;
	return data;
}

int blobval_add_string_buffer(struct blob_buf *buf)
{
	if (!buf || !buf->buf || !buf->pending)
		return -EINVAL;
	auto attr = reinterpret_cast<blob_attr *>(static_cast<char *>(buf->buf) + buf->pending - 1);
	buf->pending = 0;
	size_t old_pad = blob_pad_len(attr);
	// Only the last attribute of the open container can shrink in place.
	if (reinterpret_cast<char *>(attr) + old_pad !=
	    reinterpret_cast<char *>(buf->head) + blob_raw_len(buf->head))
		return -EINVAL;
	auto data = static_cast<char *>(blobval_data(attr));
	size_t cap = blobval_len(attr);
	size_t slen = strnlen(data, cap - 1);
	data[slen] = '\0';
	size_t raw = blob_raw_len(attr) - (cap - slen - 1);
	set_raw_len(attr, raw);
	size_t pad = blob_align(raw);
	memset(reinterpret_cast<char *>(attr) + raw, 0, old_pad - raw);
	set_raw_len(buf->head, blob_raw_len(buf->head) - (old_pad - pad));
	return 0;
}

const char *blobval_get_string(const struct blob_attr *attr)
{
	if (!attr || blobval_type(attr) != BLOBVAL_TYPE_STRING)
		return nullptr;
	size_t len = blobval_len(attr);
	auto s = static_cast<const char *>(blobval_data(attr));
	if (!len || s[len - 1])
		return nullptr;
	return s;
}

uint8_t blobval_get_u8(const struct blob_attr *attr)
{
	return uint8_t(load_be(attr, 1));
}

uint16_t blobval_get_u16(const struct blob_attr *attr)
{
	return uint16_t(load_be(attr, 2));
}

uint32_t blobval_get_u32(const struct blob_attr *attr)
{
	return uint32_t(load_be(attr, 4));
}

uint64_t blobval_get_u64(const struct blob_attr *attr)
{
	return load_be(attr, 8);
}

double blobval_get_double(const struct blob_attr *attr)
{
	uint64_t bits = load_be(attr, 8);
	double d;
	memcpy(&d, &bits, sizeof(d));
	return d;
}

} // extern "C"
