// Fuzz target: notify_proto messages.
#include "fuzz_message.h"
#include "proto_notify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (!fuzz_message(data, size, &b)) {
		blob_buf_free(&b);
		return 0;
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
