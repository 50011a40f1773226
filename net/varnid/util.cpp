// Small helpers over blobval messages.
#include "varnid.h"

#include <cstring>
#include <sstream>

blob_ptr blob_copy(const blob_attr *attr)
{
	return blob_ptr(attr ? blob_memdup(attr) : nullptr);
}

blob_attr *blob_member(const blob_attr *table, const char *name)
{
	if (!table)
		return nullptr;
	blob_attr *cur, *found = nullptr;
	size_t rem;
	blobval_for_each_attr(cur, table, rem)
	{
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
	blobval_for_each_attr(cur, attr, rem)
	{
		if (blobval_type(cur) == BLOBVAL_TYPE_STRING)
			v.push_back(blobval_get_string(cur));
	}
	return v;
}
