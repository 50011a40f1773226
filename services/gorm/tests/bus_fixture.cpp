// gorm-test-bus <interfaces.json> [<services.json>]: publishes
// network.interface (dump) and service (get_data) on the default socket,
// answering with the given JSON documents. Prints "ready" once published.
#include <libsarn/blobval_json.h>
#include <libsarn/sloop.h>
#include <libvesk.h>

#include <cstdio>
#include <cstdlib>

namespace
{

const char *files[2];

int reply_file(vesk_context *c, vesk_request_data *req, const char *path)
{
	if (!path)
		return VESK_STATUS_NOT_FOUND;
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (blobval_add_json_from_file(&b, path)) {
		blob_buf_free(&b);
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	vesk_send_reply(c, req, b.head);
	blob_buf_free(&b);
	return 0;
}

int m_dump(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	return reply_file(c, req, files[0]);
}

int m_get_data(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	return reply_file(c, req, files[1]);
}

const vesk_method iface_methods[] = {VESK_METHOD_NOARG("dump", m_dump)};
const vesk_object_type iface_type = VESK_OBJECT_TYPE("network.interface", iface_methods);
const blobval_policy get_data_policy[] = {{"type", BLOBVAL_TYPE_STRING}};
const vesk_method service_methods[] = {VESK_METHOD("get_data", m_get_data, get_data_policy)};
const vesk_object_type service_type = VESK_OBJECT_TYPE("service", service_methods);

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "Usage: %s <interfaces.json> [<services.json>]\n", argv[0]);
		return 1;
	}
	files[0] = argv[1];
	files[1] = argc > 2 ? argv[2] : nullptr;
	sloop_init();
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx)
		return 10;
	vesk_object iface{}, service{};
	iface.name = "network.interface";
	iface.type = &iface_type;
	service.name = "service";
	service.type = &service_type;
	if (vesk_add_object(ctx, &iface) || (files[1] && vesk_add_object(ctx, &service)))
		return 11;
	vesk_add_sloop(ctx);
	printf("ready\n");
	fflush(stdout);
	sloop_run();
	vesk_free(ctx);
	sloop_done();
	return 0;
}
