// Numbers and booleans out of blobval attributes of any type, by one rule
// (described in blobval.h).
#include <libsarn/blobval.h>

#include <climits>
#include <cstring>

namespace
{

// Base 10, an optional sign, digits only; false on anything else or overflow.
bool parse_decimal(const char *s, int64_t &out)
{
	bool neg = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	if (!*s)
		return false;
	uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
	uint64_t v = 0;
	for (; *s; s++) {
		if (*s < '0' || *s > '9')
			return false;
		unsigned d = unsigned(*s - '0');
		if (v > (limit - d) / 10)
			return false;
		v = v * 10 + d;
	}
	out = neg ? int64_t(0 - v) : int64_t(v);
	return true;
}

} // namespace

extern "C" bool blobval_read_int64(const struct blob_attr *attr, int64_t *out)
{
	if (!attr)
		return false;
	switch (blobval_type(attr)) {
	case BLOBVAL_TYPE_INT8:
		*out = blobval_get_u8(attr);
		return true;
	case BLOBVAL_TYPE_INT16:
		*out = int16_t(blobval_get_u16(attr));
		return true;
	case BLOBVAL_TYPE_INT32:
		*out = int32_t(blobval_get_u32(attr));
		return true;
	case BLOBVAL_TYPE_INT64:
		*out = int64_t(blobval_get_u64(attr));
		return true;
	case BLOBVAL_TYPE_STRING: {
		const char *s = blobval_get_string(attr);
		int64_t v;
		if (!s || !parse_decimal(s, v))
			return false;
		*out = v;
		return true;
	}
	default:
		return false;
	}
}

extern "C" bool blobval_read_int(const struct blob_attr *attr, int *out)
{
	int64_t v;
	if (!blobval_read_int64(attr, &v) || v < INT_MIN || v > INT_MAX)
		return false;
	*out = int(v);
	return true;
}

extern "C" bool blobval_read_bool(const struct blob_attr *attr, bool *out)
{
	if (attr && blobval_type(attr) == BLOBVAL_TYPE_STRING) {
		const char *s = blobval_get_string(attr);
		if (!s)
			return false;
		if (!strcmp(s, "1") || !strcmp(s, "true"))
			*out = true;
		else if (!strcmp(s, "0") || !strcmp(s, "false"))
			*out = false;
		else
			return false;
		return true;
	}
	int64_t v;
	if (!blobval_read_int64(attr, &v))
		return false;
	*out = v != 0;
	return true;
}

extern "C" int64_t blobval_int64_or(const struct blob_attr *attr, int64_t fallback)
{
	int64_t v;
	return blobval_read_int64(attr, &v) ? v : fallback;
}

extern "C" int blobval_int_or(const struct blob_attr *attr, int fallback)
{
	int v;
	return blobval_read_int(attr, &v) ? v : fallback;
}

extern "C" bool blobval_bool_or(const struct blob_attr *attr, bool fallback)
{
	bool v;
	return blobval_read_bool(attr, &v) ? v : fallback;
}
