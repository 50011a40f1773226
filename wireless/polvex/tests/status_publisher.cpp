// polvex-test-status <socket> <json file>: publishes network.wireless with
// a status method answering the file's object, as the network daemon
// would, until killed. Prints "ready" once registered.
#include <libsarn/blobval_json.h>
#include <libsarn/sloop.h>
#include <libvesk.h>

#include <cstdio>

namespace
{

const char *status_file;

int m_status(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_file(&b, status_file)) {
		blob_buf_free(&b);
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	vesk_send_reply(c, req, b.head);
	blob_buf_free(&b);
	return 0;
}

const vesk_method methods[] = {VESK_METHOD_NOARG("status", m_status)};
const vesk_object_type type = VESK_OBJECT_TYPE("network.wireless", methods);
vesk_object object;

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	status_file = argv[2];
	sloop_init();
	vesk_context *ctx = vesk_connect(argv[1]);
	if (!ctx)
		return 1;
	object.name = "network.wireless";
	object.type = &type;
	if (vesk_add_object(ctx, &object))
		return 1;
	vesk_add_sloop(ctx);
	printf("ready\n");
	fflush(stdout);
	sloop_run();
	vesk_free(ctx);
	sloop_done();
	return 0;
}
