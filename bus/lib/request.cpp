// Outgoing calls: start, wait, complete, abort; lookups.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace
{

int64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Replies carry the request's sequence number and, as peer, the called
// object's id (0 for requests to the daemon itself).
vesk_request *find_request(vesk_context *ctx, const vesk_msg *msg)
{
	vesk_request *req;
	list_for_each_entry(req, &ctx->requests, list) if (req->seq == msg->hdr.seq &&
	                                                   req->peer == msg->hdr.peer) return req;
	return nullptr;
}

bool belongs_to(const vesk_msg *msg, const vesk_request *req)
{
	if (msg->hdr.type != VESK_MSG_STATUS && msg->hdr.type != VESK_MSG_DATA)
		return false;
	return msg->hdr.seq == req->seq && msg->hdr.peer == req->peer;
}

void complete(vesk_context *ctx, vesk_request *req, int status)
{
	if (req->registered) {
		list_del(&req->list);
		req->registered = false;
	}
	req->status_msg = true;
	req->status_code = status;
	if (req->fd >= 0) {
		if (req->fd_cb)
			req->fd_cb(req, req->fd);
		else
			close(req->fd);
		req->fd = -1;
	}
	if (req->complete_cb)
		req->complete_cb(req, status);
}

struct blob_buf msg_buf;

} // namespace

namespace vesk
{

void request_init(vesk_context *ctx, vesk_request *req, uint32_t peer)
{
	memset(req, 0, sizeof(*req));
	INIT_LIST_HEAD(&req->list);
	req->ctx = ctx;
	req->peer = peer;
	req->fd = -1;
}

int start_request(vesk_context *ctx, vesk_request *req, int type, const blob_attr *body,
                  uint32_t peer, int fd)
{
	req->seq = ++ctx->request_seq;
	int ret = send_msg(ctx, type, req->seq, peer, body, fd);
	if (ret) {
		req->status_msg = true;
		req->status_code = ret;
		return ret;
	}
	list_add_tail(&req->list, &ctx->requests);
	req->registered = true;
	return VESK_STATUS_OK;
}

int wait_request(vesk_context *ctx, vesk_request *req, int timeout)
{
	int64_t deadline = timeout > 0 ? now_ms() + timeout : -1;
	req->blocked = true;
	ctx->stack_depth++;
	bool lost = false;
	while (!req->status_msg && !req->cancelled) {
		// Handle what already arrived for this request, keep the rest.
		vesk_msg *m, *tmp;
		list_for_each_entry_safe(m, tmp, &ctx->pending, list)
		{
			if (!belongs_to(m, req))
				continue;
			list_del(&m->list);
			dispatch(ctx, m);
			free_msg(m);
			if (req->status_msg || req->cancelled)
				break;
		}
		if (req->status_msg || req->cancelled)
			break;
		if (ctx->sock.fd < 0 || lost) {
			complete(ctx, req, VESK_STATUS_CONNECTION_FAILED);
			break;
		}
		int wait = -1;
		if (deadline >= 0) {
			int64_t left = deadline - now_ms();
			if (left <= 0) {
				complete(ctx, req, VESK_STATUS_TIMEOUT);
				break;
			}
			wait = int(left);
		}
		pollfd pfd = {ctx->sock.fd, POLLIN, 0};
		if (!list_empty(&ctx->out))
			pfd.events |= POLLOUT;
		int n = poll(&pfd, 1, wait);
		if (n < 0 && errno != EINTR)
			lost = true;
		if (n <= 0)
			continue;
		if (pfd.revents & POLLOUT)
			flush_output(ctx);
		if (ctx->sock.fd < 0)
			continue;
		if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
			if (!read_input(ctx))
				lost = true;
			if (!collect(ctx))
				lost = true;
		}
	}
	ctx->stack_depth--;
	req->blocked = false;
	// What its callbacks sent waited for the end of the wait.
	if (!lost && !list_empty(&ctx->out) && ctx->sock.fd >= 0)
		flush_output(ctx);
	if (lost && ctx->sock.fd >= 0)
		connection_lost(ctx);
	// Whatever else arrived meanwhile is handled from the loop.
	if (ctx->in_loop && !list_empty(&ctx->pending))
		sloop_timeout_set(&ctx->pending_timer, 0);
	return req->status_code;
}

void handle_status(vesk_context *ctx, vesk_msg *msg)
{
	vesk_request *req = find_request(ctx, msg);
	if (!req)
		return;
	int status = msg->tb[VESK_ATTR_STATUS] ? int(blob_get_u32(msg->tb[VESK_ATTR_STATUS]))
	                                       : VESK_STATUS_INVALID_ARGUMENT;
	if (msg->fd >= 0) {
		req->fd = msg->fd;
		msg->fd = -1;
	}
	complete(ctx, req, status);
}

void handle_data(vesk_context *ctx, vesk_msg *msg)
{
	vesk_request *req = find_request(ctx, msg);
	if (!req || !req->data_cb)
		return;
	if (req->raw_data) {
		req->data_cb(req, VESK_MSG_DATA, msg->body);
		return;
	}
	if (msg->tb[VESK_ATTR_DATA])
		req->data_cb(req, VESK_MSG_DATA, msg->tb[VESK_ATTR_DATA]);
}

void fail_requests(vesk_context *ctx, int status)
{
	while (!list_empty(&ctx->requests)) {
		vesk_request *req = list_first_entry(&ctx->requests, vesk_request, list);
		complete(ctx, req, status);
	}
}

} // namespace vesk

using namespace vesk;

extern "C" VESK_EXPORT int vesk_invoke_async_fd(struct vesk_context *ctx, uint32_t obj,
                                                const char *method, struct blob_attr *msg,
                                                struct vesk_request *req, int fd)
{
	request_init(ctx, req, obj);
	if (!method) {
		if (fd >= 0)
			close(fd);
		return VESK_STATUS_INVALID_ARGUMENT;
	}
	blob_buf_init(&msg_buf, 0);
	blob_put_u32(&msg_buf, VESK_ATTR_OBJID, obj);
	blob_put_string(&msg_buf, VESK_ATTR_METHOD, method);
	if (msg)
		blob_put(&msg_buf, VESK_ATTR_DATA, blob_data(msg), blob_len(msg));
	else
		blob_put(&msg_buf, VESK_ATTR_DATA, nullptr, 0);
	return start_request(ctx, req, VESK_MSG_INVOKE, msg_buf.head, obj, fd);
}

extern "C" VESK_EXPORT int vesk_invoke_async(struct vesk_context *ctx, uint32_t obj,
                                             const char *method, struct blob_attr *msg,
                                             struct vesk_request *req)
{
	return vesk_invoke_async_fd(ctx, obj, method, msg, req, -1);
}

extern "C" VESK_EXPORT void vesk_complete_request_async(struct vesk_context *ctx,
                                                        struct vesk_request *req)
{
	// Replies are handled from the loop as they come; a request whose
	// status already arrived has run its callbacks.
	if (ctx->in_loop && !list_empty(&ctx->pending))
		sloop_timeout_set(&ctx->pending_timer, 0);
}

extern "C" VESK_EXPORT int vesk_complete_request(struct vesk_context *ctx, struct vesk_request *req,
                                                 int timeout)
{
	if (req->status_msg)
		return req->status_code;
	return wait_request(ctx, req, timeout);
}

extern "C" VESK_EXPORT void vesk_abort_request(struct vesk_context *ctx, struct vesk_request *req)
{
	if (req->registered) {
		list_del(&req->list);
		req->registered = false;
	}
	req->cancelled = true;
	if (req->fd >= 0) {
		close(req->fd);
		req->fd = -1;
	}
}

extern "C" VESK_EXPORT int vesk_invoke_fd(struct vesk_context *ctx, uint32_t obj,
                                          const char *method, struct blob_attr *msg,
                                          vesk_data_handler_t cb, void *priv, int timeout, int fd)
{
	vesk_request req;
	int ret = vesk_invoke_async_fd(ctx, obj, method, msg, &req, fd);
	if (ret)
		return ret;
	req.data_cb = cb;
	req.priv = priv;
	ret = wait_request(ctx, &req, timeout);
	if (req.registered)
		vesk_abort_request(ctx, &req);
	return ret;
}

extern "C" VESK_EXPORT int vesk_invoke(struct vesk_context *ctx, uint32_t obj, const char *method,
                                       struct blob_attr *msg, vesk_data_handler_t cb, void *priv,
                                       int timeout)
{
	return vesk_invoke_fd(ctx, obj, method, msg, cb, priv, timeout, -1);
}

namespace
{

struct lookup_ctx {
	vesk_lookup_handler_t cb;
	void *priv;
	uint32_t *id;
	int found;
};

void lookup_data(vesk_request *req, int, blob_attr *body)
{
	auto *lc = static_cast<lookup_ctx *>(req->priv);
	blob_attr *tb[VESK_ATTR_MAX];
	if (!vesk_proto_parse(body, blob_raw_len(body), tb) || !tb[VESK_ATTR_OBJID] ||
	    !tb[VESK_ATTR_OBJPATH])
		return;
	vesk_object_data od;
	od.id = blob_get_u32(tb[VESK_ATTR_OBJID]);
	od.type_id = tb[VESK_ATTR_OBJTYPE] ? blob_get_u32(tb[VESK_ATTR_OBJTYPE]) : 0;
	od.path = static_cast<const char *>(blob_data(tb[VESK_ATTR_OBJPATH]));
	od.signature = tb[VESK_ATTR_SIGNATURE];
	if (lc->id && !lc->found)
		*lc->id = od.id;
	lc->found++;
	if (lc->cb)
		lc->cb(req->ctx, &od, lc->priv);
}

int do_lookup(vesk_context *ctx, const char *pattern, lookup_ctx *lc)
{
	blob_buf_init(&msg_buf, 0);
	if (pattern)
		blob_put_string(&msg_buf, VESK_ATTR_OBJPATH, pattern);
	vesk_request req;
	request_init(ctx, &req, 0);
	int ret = start_request(ctx, &req, VESK_MSG_LOOKUP, msg_buf.head, 0, -1);
	if (ret)
		return ret;
	req.raw_data = true;
	req.data_cb = lookup_data;
	req.priv = lc;
	ret = wait_request(ctx, &req, 0);
	if (req.registered)
		vesk_abort_request(ctx, &req);
	return ret;
}

} // namespace

extern "C" VESK_EXPORT int vesk_lookup(struct vesk_context *ctx, const char *pattern,
                                       vesk_lookup_handler_t cb, void *priv)
{
	lookup_ctx lc = {cb, priv, nullptr, 0};
	return do_lookup(ctx, pattern, &lc);
}

extern "C" VESK_EXPORT int vesk_lookup_id(struct vesk_context *ctx, const char *path, uint32_t *id)
{
	if (!path || !*path || strchr(path, '*'))
		return VESK_STATUS_INVALID_ARGUMENT;
	lookup_ctx lc = {nullptr, nullptr, id, 0};
	int ret = do_lookup(ctx, path, &lc);
	if (!ret && !lc.found)
		ret = VESK_STATUS_NOT_FOUND;
	return ret;
}
