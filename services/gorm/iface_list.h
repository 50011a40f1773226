// Reading the interface list of the network daemon's dump.
#pragma once

#include "model.h"

#include <libsarn/blobval.h>

// The member `key` of a blobval table (any type), or null.
blob_attr *gorm_blob_member(blob_attr *table, const char *key);
const char *gorm_blob_string(blob_attr *table, const char *key);
// The status table of the interface called `name`, or null.
blob_attr *gorm_iface_find(blob_attr *list, const char *name);
// Appends the interface's current addresses (IPv4, IPv6, prefix assignments).
void gorm_iface_addresses(blob_attr *list, const char *name, std::vector<gorm_address> &out);

#define gorm_blob_for_each(pos, attr, rem) blobval_for_each_attr(pos, attr, rem)
