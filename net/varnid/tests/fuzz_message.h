// Fuzz input as a bus message: JSON text (converted the way the vesk
// command converts it) when it starts with '{', raw message bytes otherwise.
#pragma once

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <cstdint>
#include <string>

// Fills the initialised `b`; false when the input is no message to try.
inline bool fuzz_message(const uint8_t *data, size_t size, blob_buf *b)
{
	static bool quiet = (slog_threshold(LOG_ERR), true);
	(void)quiet;
	if (size > 65536)
		return false;
	if (size && data[0] == '{') {
		std::string text(reinterpret_cast<const char *>(data), size);
		return blobval_add_json_from_string(b, text.c_str()) == 0;
	}
	blob_put_raw(b, data, size);
	return true;
}
