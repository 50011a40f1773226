// vesk-test-publisher <socket> <object>...: publishes test objects for the
// command and Lua tests and serves them until killed. Prints "ready" once
// every object is registered.
#include <libvesk.h>

#include <cstdio>
#include <cstdlib>

namespace
{

vesk_context *ctx;

int m_echo(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	vesk_send_reply(c, req, msg);
	return 0;
}

const blobval_policy fail_policy[] = {{"code", BLOBVAL_TYPE_INT32}};

int m_fail(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(fail_policy, 1, tb, blob_data(msg), blob_len(msg));
	return tb[0] ? int(blobval_get_u32(tb[0])) : VESK_STATUS_UNKNOWN_ERROR;
}

int m_multi(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	blob_buf b{};
	for (int i = 0; i < 2; i++) {
		blob_buf_init(&b, 0);
		blobval_add_u32(&b, "n", uint32_t(i));
		vesk_send_reply(c, req, b.head);
	}
	blob_buf_free(&b);
	return 0;
}

int m_silent(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *)
{
	return 0;
}

// A reply nested deeper than JSON printers go.
int m_deep(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	void *cookies[100];
	for (auto &k : cookies)
		k = blobval_open_table(&b, "t");
	for (int i = 99; i >= 0; i--)
		blobval_close_table(&b, cookies[i]);
	vesk_send_reply(c, req, b.head);
	blob_buf_free(&b);
	return 0;
}

const blobval_policy echo_policy[] = {{"text", BLOBVAL_TYPE_STRING}, {"flag", BLOBVAL_TYPE_BOOL}};

const vesk_method methods[] = {
        VESK_METHOD("echo", m_echo, echo_policy), VESK_METHOD("fail", m_fail, fail_policy),
        VESK_METHOD_NOARG("multi", m_multi),      VESK_METHOD_NOARG("silent", m_silent),
        VESK_METHOD_NOARG("call", m_echo),        VESK_METHOD_NOARG("deep", m_deep),
};
const vesk_object_type type = VESK_OBJECT_TYPE("test", methods);

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "Usage: %s <socket> <object>...\n", argv[0]);
		return 1;
	}
	sloop_init();
	ctx = vesk_connect(argv[1]);
	if (!ctx)
		return VESK_STATUS_CONNECTION_FAILED;
	auto *objs = static_cast<vesk_object *>(calloc(size_t(argc - 2), sizeof(vesk_object)));
	for (int i = 2; i < argc; i++) {
		objs[i - 2].name = argv[i];
		objs[i - 2].type = &type;
		if (int ret = vesk_add_object(ctx, &objs[i - 2]))
			return ret;
	}
	vesk_add_sloop(ctx);
	printf("ready\n");
	fflush(stdout);
	sloop_run();
	vesk_free(ctx);
	free(objs);
	sloop_done();
	return 0;
}
