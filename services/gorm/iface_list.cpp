#include "iface_list.h"

#include "values.h"

#include <cstring>

blob_attr *gorm_blob_member(blob_attr *table, const char *key)
{
	// Tables, or an outer attribute such as a whole reply.
	if (!table || (blob_is_extended(table) && blobval_type(table) != BLOBVAL_TYPE_TABLE))
		return nullptr;
	blob_attr *pos, *found = nullptr;
	size_t rem;
	blobval_for_each_attr(pos, table, rem) if (!strcmp(blobval_name(pos), key)) found = pos;
	return found;
}

const char *gorm_blob_string(blob_attr *table, const char *key)
{
	blob_attr *a = gorm_blob_member(table, key);
	return a && blobval_type(a) == BLOBVAL_TYPE_STRING ? blobval_get_string(a) : nullptr;
}

blob_attr *gorm_iface_find(blob_attr *list, const char *name)
{
	if (!list)
		return nullptr;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, list, rem)
	{
		const char *n = gorm_blob_string(pos, "interface");
		if (n && !strcmp(n, name))
			return pos;
	}
	return nullptr;
}

namespace
{

void add_addresses(blob_attr *array, int family, std::vector<gorm_address> &out)
{
	if (!array || blobval_type(array) != BLOBVAL_TYPE_ARRAY)
		return;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, array, rem)
	{
		const char *text = gorm_blob_string(pos, "address");
		blob_attr *mask = gorm_blob_member(pos, "mask");
		gorm_address a;
		if (!text || !gorm_parse_address(text, a) || a.family != family || a.range ||
		    a.invert)
			continue;
		if (mask) {
			int bits = int(blobval_type(mask) == BLOBVAL_TYPE_INT32
			                       ? blobval_get_u32(mask)
			                       : blobval_get_u8(mask));
			int total = family == GORM_FAMILY_V6 ? 128 : 32;
			if (bits < 0 || bits > total)
				continue;
			memset(a.mask, 0, sizeof(a.mask));
			for (int i = 0; i < bits; i++)
				a.mask[i / 8] |= uint8_t(0x80 >> (i % 8));
		}
		out.push_back(a);
	}
}

} // namespace

void gorm_iface_addresses(blob_attr *list, const char *name, std::vector<gorm_address> &out)
{
	blob_attr *iface = gorm_iface_find(list, name);
	if (!iface)
		return;
	add_addresses(gorm_blob_member(iface, "ipv4-address"), GORM_FAMILY_V4, out);
	add_addresses(gorm_blob_member(iface, "ipv6-address"), GORM_FAMILY_V6, out);
	add_addresses(gorm_blob_member(iface, "ipv6-prefix-assignment"), GORM_FAMILY_V6, out);
}
