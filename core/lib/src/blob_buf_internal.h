// Appending to a blob_buf: shared by the blob and blobval builders.
#pragma once

#include <libsarn/blob.h>

namespace sarn::blob
{

// Where the next attribute goes: the end of the innermost open container,
// which is always the last thing in the storage.
size_t used(const blob_buf *buf);

// Put a header word `hdr` with `len` payload bytes at the end of the open
// container (counted into it when `account`), growing the storage. The
// payload is left uninitialised, the padding behind it zeroed. Pointers in
// `rebase` that point into the storage are moved along when it moves.
blob_attr *reserve(blob_buf *buf, uint32_t hdr, size_t len, bool account,
                   const void **rebase1 = nullptr, const void **rebase2 = nullptr);

// Change the raw length in a header, keeping flag and id.
inline void set_raw_len(blob_attr *attr, size_t len)
{
	blob_set_be32(attr, (blob_hdr(attr) & ~BLOB_ATTR_LEN_MASK) | uint32_t(len));
}

inline void *open_cookie(size_t head_offset)
{
	return reinterpret_cast<void *>(uintptr_t(head_offset + 1));
}

} // namespace sarn::blob
