// Test helper: subscribes to one bus object and prints every notification
// as "<type> <json>" on a line of its own.
#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

int notified(vesk_context *, vesk_object *, vesk_request_data *, const char *type, blob_attr *msg)
{
	char *s = blobval_json_format(msg, true, -1);
	printf("%s %s\n", type, s ? s : "{}");
	fflush(stdout);
	free(s);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "Usage: %s <object>\n", argv[0]);
		return 1;
	}
	sloop_init();
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx)
		return 1;
	vesk_add_sloop(ctx);
	static vesk_subscriber sub{};
	sub.cb = notified;
	uint32_t id;
	for (int i = 0; i < 100 && vesk_lookup_id(ctx, argv[1], &id) != 0; i++)
		usleep(100000);
	if (vesk_register_subscriber(ctx, &sub) != 0 || vesk_lookup_id(ctx, argv[1], &id) != 0 ||
	    vesk_subscribe(ctx, &sub, id) != 0)
		return 1;
	printf("subscribed\n");
	fflush(stdout);
	sloop_run();
	vesk_free(ctx);
	return 0;
}
