// vesk call <object> <method> [<json>]; vesk send <event> [<json>]
#include "cli.h"

#include <libsarn/blobval_json.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Replies are printed once the call succeeded, so that a failure leaves
// standard output empty.
void collect_reply(vesk_request *req, int, blob_attr *msg)
{
	auto *out = static_cast<std::vector<blob_attr *> *>(req->priv);
	if (blob_attr *copy = blob_memdup(msg))
		out->push_back(copy);
}

bool build_message(blob_buf *b, int argc, char **argv, int idx)
{
	blob_buf_init(b, 0);
	if (argc <= idx)
		return true;
	if (blobval_add_json_from_string(b, argv[idx]) < 0) {
		fprintf(stderr, "Failed to parse message data\n");
		return false;
	}
	return true;
}

} // namespace

int cmd_call(vesk_context *ctx, int argc, char **argv)
{
	if (argc > 3)
		return cli_fail(VESK_STATUS_INVALID_ARGUMENT);
	blob_buf b{};
	if (!build_message(&b, argc, argv, 2)) {
		blob_buf_free(&b);
		return VESK_STATUS_INVALID_ARGUMENT;
	}
	uint32_t id;
	int ret = vesk_lookup_id(ctx, argv[0], &id);
	std::vector<blob_attr *> replies;
	if (!ret)
		ret = vesk_invoke(ctx, id, argv[1], b.head, collect_reply, &replies,
		                  opts.timeout * 1000);
	blob_buf_free(&b);
	// All or nothing: a reply that cannot be printed fails the command.
	std::string text;
	bool printable = true;
	for (blob_attr *r : replies) {
		if (!ret && printable)
			printable = cli_format(r, false, text);
		free(r);
	}
	if (ret)
		return cli_fail(ret);
	if (!printable) {
		fprintf(stderr, "Failed to format the reply\n");
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	fputs(text.c_str(), stdout);
	return 0;
}

int cmd_send(vesk_context *ctx, int argc, char **argv)
{
	if (argc > 2)
		return cli_fail(VESK_STATUS_INVALID_ARGUMENT);
	blob_buf b{};
	if (!build_message(&b, argc, argv, 1)) {
		blob_buf_free(&b);
		return VESK_STATUS_INVALID_ARGUMENT;
	}
	int ret = vesk_send_event(ctx, argv[0], b.head);
	blob_buf_free(&b);
	return ret ? cli_fail(ret) : 0;
}
