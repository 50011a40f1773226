// Test helper: publishes an object, waits for its first subscriber and
// sends one notification: notifier <object> <type> <json>
#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <cstdio>

namespace
{

const vesk_object_type type = {"notifier", nullptr, 0};
vesk_object obj;

void subscribed(vesk_context *, vesk_object *o)
{
	if (o->has_subscribers)
		sloop_end();
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4)
		return 2;
	sloop_init();
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx)
		return 1;
	vesk_add_sloop(ctx);
	obj.name = argv[1];
	obj.type = &type;
	obj.subscribe_cb = subscribed;
	if (vesk_add_object(ctx, &obj))
		return 1;
	sloop_run_timeout(20000);
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_string(&b, argv[3]) < 0)
		return 2;
	int ret = vesk_notify(ctx, &obj, argv[2], b.head, 1000);
	printf("notified %s: %d\n", argv[2], ret);
	blob_buf_free(&b);
	vesk_free(ctx);
	return ret;
}
