// Fuzz target: notify_proto messages, as JSON text (converted the way the
// vesk command converts it) or as raw message bytes.
#include "proto_notify.h"

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>

#include <cstring>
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
	proto_notify n;
	proto_notify_parse(b.head, n);
	// The same message as a handler's option list and configuration.
	std::vector<std::string> names;
	std::vector<blobval_policy> policy;
	proto_parse_option_list(b.head, names, policy);
	blob_buf out{};
	blob_buf_init(&out, 0);
	proto_convert_config(&out, policy, b.head);
	blob_buf_free(&out);
	blob_buf_free(&b);
	return 0;
}
