// Fuzz target: network.wireless notify messages.
#include "fuzz_message.h"
#include "wireless.h"
#include "wireless_notify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (fuzz_message(data, size, &b)) {
		wireless_notify_msg n;
		wireless_notify_parse(b.head, n);
		// No radio is configured: the whole call ends at the lookup.
		wireless_notify(b.head);
	}
	blob_buf_free(&b);
	return 0;
}
