// Small helpers over blobval messages.
#include "varnid.h"

#include <cstring>
#include <sstream>

blob_ptr blob_copy(const blob_attr *attr)
{
	return blob_ptr(attr ? blob_memdup(attr) : nullptr);
}

bool blob_same(const blob_attr *a, const blob_attr *b)
{
	return blob_attr_equal(a, b);
}

blob_attr *blob_member(const blob_attr *table, const char *name)
{
	if (!table)
		return nullptr;
	blob_attr *cur, *found = nullptr;
	size_t rem;
	blobval_for_each_attr(cur, table, rem) {
		if (!strcmp(blobval_name(cur), name))
			found = cur;
	}
	return found;
}

std::string blob_string(const blob_attr *attr, const char *fallback)
{
	if (!attr || blobval_type(attr) != BLOBVAL_TYPE_STRING)
		return fallback;
	const char *s = blobval_get_string(attr);
	return s ? s : fallback;
}

bool blob_bool(const blob_attr *attr, bool fallback)
{
	if (!attr)
		return fallback;
	switch (blobval_type(attr)) {
	case BLOBVAL_TYPE_INT8:
		return blobval_get_u8(attr) != 0;
	case BLOBVAL_TYPE_INT32:
		return blobval_get_u32(attr) != 0;
	case BLOBVAL_TYPE_STRING: {
		std::string s = blob_string(attr);
		if (s == "1" || s == "true")
			return true;
		if (s == "0" || s == "false")
			return false;
		return fallback;
	}
	default:
		return fallback;
	}
}

int blob_int(const blob_attr *attr, int fallback)
{
	if (!attr)
		return fallback;
	switch (blobval_type(attr)) {
	case BLOBVAL_TYPE_INT8:
		return blobval_get_u8(attr);
	case BLOBVAL_TYPE_INT16:
		return (int16_t)blobval_get_u16(attr);
	case BLOBVAL_TYPE_INT32:
		return (int32_t)blobval_get_u32(attr);
	case BLOBVAL_TYPE_INT64:
		return (int)(int64_t)blobval_get_u64(attr);
	case BLOBVAL_TYPE_STRING: {
		std::string s = blob_string(attr);
		char *end = nullptr;
		long v = strtol(s.c_str(), &end, 0);
		if (s.empty() || *end || v < INT32_MIN || v > INT32_MAX)
			return fallback;
		return (int)v;
	}
	default:
		return fallback;
	}
}

std::vector<std::string> blob_strings(const blob_attr *attr)
{
	std::vector<std::string> v;
	if (!attr)
		return v;
	if (blobval_type(attr) == BLOBVAL_TYPE_STRING) {
		std::istringstream in(blob_string(attr));
		std::string w;
		while (in >> w)
			v.push_back(w);
		return v;
	}
	if (blobval_type(attr) != BLOBVAL_TYPE_ARRAY)
		return v;
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, attr, rem) {
		if (blobval_type(cur) == BLOBVAL_TYPE_STRING)
			v.push_back(blobval_get_string(cur));
	}
	return v;
}
