// Fuzz target: network.wireless notify messages, as JSON text (converted the
// way the vesk command converts it) or as raw message bytes.
#include "wireless.h"
#include "wireless_notify.h"

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool quiet = (slog_threshold(LOG_ERR), true);
	(void)quiet;
	if (size > 65536)
		return 0;
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (size && data[0] == '{') {
		std::string text(reinterpret_cast<const char *>(data), size);
		if (blobval_add_json_from_string(&b, text.c_str()) < 0) {
			blob_buf_free(&b);
			return 0;
		}
	} else {
		blob_put_raw(&b, data, size);
	}
	wireless_notify_msg n;
	wireless_notify_parse(b.head, n);
	// No radio is configured: the whole call ends at the lookup.
	wireless_notify(b.head);
	blob_buf_free(&b);
	return 0;
}
