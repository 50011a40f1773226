// The connection: framing, descriptor passing, output queue and dispatch.
#include "internal.h"

#include <libsarn/ssock.h>
#include <vesk_sock.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr size_t read_chunk = 65536;
constexpr size_t max_out_bytes = 64u << 20;
constexpr int max_fds_kept = 64;
constexpr int hello_timeout_ms = 5000;
// Messages queued together share a buffer up to this size.
constexpr size_t batch_bytes = 65536;

void sock_cb(sloop_fd *u, unsigned int events)
{
	vesk_context *ctx = container_of(u, vesk_context, sock);
	if (events & SLOOP_WRITE)
		vesk::flush_output(ctx);
	if (ctx->sock.fd < 0)
		return;
	if (events & (SLOOP_READ | SLOOP_ERROR_CB)) {
		bool alive = vesk::read_input(ctx);
		if (!vesk::collect(ctx))
			alive = false;
		vesk::process_pending(ctx);
		if (!alive && ctx->sock.fd >= 0)
			vesk::connection_lost(ctx);
	}
}

void pending_cb(sloop_timeout *t)
{
	vesk_context *ctx = container_of(t, vesk_context, pending_timer);
	vesk::process_pending(ctx);
}

void update_poll(vesk_context *ctx)
{
	if (!ctx->in_loop || ctx->sock.fd < 0)
		return;
	unsigned int flags = SLOOP_READ | SLOOP_ERROR_CB;
	if (!list_empty(&ctx->out))
		flags |= SLOOP_WRITE;
	if (!ctx->sock.registered || ctx->sock.flags != flags)
		sloop_fd_add(&ctx->sock, flags);
}

// Queues one message. Messages without a descriptor join the last queued
// one while it is small, so that what goes out together takes one write.
bool queue_msg(vesk_context *ctx, const vesk_msghdr &hdr, const blob_attr *body, size_t blen,
               int fd)
{
	size_t len = VESK_MSG_HDRLEN + blen;
	vesk_out *o = nullptr;
	size_t at = 0;
	if (fd < 0 && !list_empty(&ctx->out)) {
		vesk_out *tail = list_last_entry(&ctx->out, vesk_out, list);
		if (tail->len + len <= batch_bytes) {
			// Off the list while realloc may move it.
			list_del(&tail->list);
			auto *grown = static_cast<vesk_out *>(
			        realloc(tail, sizeof(vesk_out) + tail->len + len));
			if (!grown) {
				list_add_tail(&tail->list, &ctx->out);
				return false;
			}
			list_add_tail(&grown->list, &ctx->out);
			o = grown;
			at = o->len;
		}
	}
	if (!o) {
		o = static_cast<vesk_out *>(malloc(sizeof(vesk_out) + len));
		if (!o)
			return false;
		o->off = 0;
		o->fd = fd;
		list_add_tail(&o->list, &ctx->out);
	}
	vesk_proto_write_hdr(o->data + at, &hdr);
	memcpy(o->data + at + VESK_MSG_HDRLEN, body, blen);
	o->len = at + len;
	ctx->out_bytes += len;
	return true;
}

} // namespace

namespace vesk
{

int open_connection(vesk_context *ctx, const char *path)
{
	int fd = ssock(SSOCK_UNIX | SSOCK_NONBLOCK, path, nullptr);
	if (fd < 0)
		return fd;
	ctx->sock = sloop_fd{};
	ctx->sock.fd = fd;
	ctx->sock.cb = sock_cb;
	ctx->local_id = 0;
	// Wait for the greeting that carries our id.
	int waited = 0;
	while (!ctx->local_id) {
		if (!collect(ctx))
			break;
		vesk_msg *m, *tmp;
		list_for_each_entry_safe(m, tmp, &ctx->pending, list)
		{
			if (m->hdr.type != VESK_MSG_HELLO)
				continue;
			ctx->local_id = m->hdr.peer;
			list_del(&m->list);
			free_msg(m);
		}
		if (ctx->local_id)
			break;
		pollfd pfd = {fd, POLLIN, 0};
		int n = poll(&pfd, 1, 100);
		if (n < 0 && errno != EINTR)
			break;
		waited += 100;
		if (waited >= hello_timeout_ms || (n > 0 && !read_input(ctx)))
			break;
	}
	if (!ctx->local_id) {
		close_connection(ctx);
		errno = ECONNREFUSED;
		return -ECONNREFUSED;
	}
	return 0;
}

void close_connection(vesk_context *ctx)
{
	if (ctx->sock.fd >= 0) {
		sloop_fd_delete(&ctx->sock);
		close(ctx->sock.fd);
		ctx->sock.fd = -1;
	}
	while (!list_empty(&ctx->out)) {
		vesk_out *o = list_first_entry(&ctx->out, vesk_out, list);
		list_del(&o->list);
		if (o->fd >= 0)
			close(o->fd);
		free(o);
	}
	ctx->out_bytes = 0;
	while (!list_empty(&ctx->in_fds)) {
		vesk_fd_node *n = list_first_entry(&ctx->in_fds, vesk_fd_node, list);
		list_del(&n->list);
		close(n->fd);
		free(n);
	}
	ctx->rlen = 0;
}

int send_msg(vesk_context *ctx, int type, uint16_t seq, uint32_t peer, const blob_attr *body,
             int fd)
{
	if (ctx->sock.fd < 0) {
		if (fd >= 0)
			close(fd);
		return VESK_STATUS_CONNECTION_FAILED;
	}
	size_t blen = blob_raw_len(body);
	size_t len = VESK_MSG_HDRLEN + blen;
	if (len > VESK_MAX_MSGLEN || ctx->out_bytes + len > max_out_bytes) {
		if (fd >= 0)
			close(fd);
		return VESK_STATUS_INVALID_ARGUMENT;
	}
	vesk_msghdr hdr = {VESK_PROTO_VERSION, uint8_t(type), fd >= 0, seq, peer};
	if (!queue_msg(ctx, hdr, body, blen, fd)) {
		if (fd >= 0)
			close(fd);
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	// While received messages are handled, output waits for the end of the
	// pass, so a reply's data and status leave in one write. The pending
	// timer flushes it should a handler run the loop itself meanwhile.
	if (ctx->stack_depth > 0 && ctx->in_loop) {
		if (!ctx->pending_timer.pending)
			sloop_timeout_set(&ctx->pending_timer, 0);
		return VESK_STATUS_OK;
	}
	flush_output(ctx);
	if (ctx->sock.fd < 0)
		return VESK_STATUS_CONNECTION_FAILED;
	return VESK_STATUS_OK;
}

void flush_output(vesk_context *ctx)
{
	while (!list_empty(&ctx->out) && ctx->sock.fd >= 0) {
		vesk_out *o = list_first_entry(&ctx->out, vesk_out, list);
		ssize_t n = vesk_sock_send(ctx->sock.fd, o->data + o->off, o->len - o->off,
		                           o->off == 0 ? o->fd : -1);
		if (n < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				break;
			connection_lost(ctx);
			return;
		}
		if (o->fd >= 0 && n > 0) {
			close(o->fd);
			o->fd = -1;
		}
		o->off += size_t(n);
		ctx->out_bytes -= size_t(n);
		if (o->off == o->len) {
			list_del(&o->list);
			free(o);
		}
	}
	update_poll(ctx);
}

bool read_input(vesk_context *ctx)
{
	for (;;) {
		if (ctx->rsize - ctx->rlen < read_chunk) {
			size_t want = ctx->rlen + read_chunk;
			auto *nb = static_cast<uint8_t *>(realloc(ctx->rbuf, want));
			if (!nb)
				return false;
			ctx->rbuf = nb;
			ctx->rsize = want;
		}
		size_t room = ctx->rsize - ctx->rlen;
		int fds[VESK_SOCK_MAX_FDS];
		size_t nfds;
		bool truncated;
		ssize_t n = vesk_sock_recv(ctx->sock.fd, ctx->rbuf + ctx->rlen, room, fds, &nfds,
		                           &truncated);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno == EAGAIN || errno == EWOULDBLOCK;
		for (size_t i = 0; i < nfds; i++) {
			auto *node = static_cast<vesk_fd_node *>(malloc(sizeof(vesk_fd_node)));
			if (!node) {
				close(fds[i]);
				continue;
			}
			node->fd = fds[i];
			list_add_tail(&node->list, &ctx->in_fds);
		}
		if (n == 0)
			return false;
		ctx->rlen += size_t(n);
		if (truncated)
			return false;
		if (size_t(n) < room)
			return true;
	}
}

bool collect(vesk_context *ctx)
{
	size_t off = 0;
	bool ok = true;
	for (;;) {
		const uint8_t *p = ctx->rbuf + off;
		vesk_msghdr hdr;
		size_t len;
		int r = vesk_sock_next_msg(p, ctx->rlen - off, &hdr, &len);
		if (r < 0)
			ok = false;
		if (r <= 0)
			break;
		auto *m = static_cast<vesk_msg *>(malloc(sizeof(vesk_msg) + len - VESK_MSG_HDRLEN));
		if (!m) {
			ok = false;
			break;
		}
		m->hdr = hdr;
		m->body = reinterpret_cast<blob_attr *>(m + 1);
		memcpy(m->body, p + VESK_MSG_HDRLEN, len - VESK_MSG_HDRLEN);
		m->fd = -1;
		off += len;
		if (hdr.has_fd) {
			if (list_empty(&ctx->in_fds)) {
				free(m);
				ok = false;
				break;
			}
			vesk_fd_node *n = list_first_entry(&ctx->in_fds, vesk_fd_node, list);
			list_del(&n->list);
			m->fd = n->fd;
			free(n);
		}
		if (!vesk_proto_parse(m->body, len - VESK_MSG_HDRLEN, m->tb)) {
			free_msg(m);
			ok = false;
			break;
		}
		list_add_tail(&m->list, &ctx->pending);
	}
	if (off) {
		memmove(ctx->rbuf, ctx->rbuf + off, ctx->rlen - off);
		ctx->rlen -= off;
	}
	int kept = 0;
	vesk_fd_node *n;
	list_for_each_entry(n, &ctx->in_fds, list) kept++;
	if (kept > max_fds_kept)
		ok = false;
	return ok;
}

void free_msg(vesk_msg *msg)
{
	if (msg->fd >= 0)
		close(msg->fd);
	free(msg);
}

void process_pending(vesk_context *ctx)
{
	ctx->stack_depth++;
	while (!list_empty(&ctx->pending)) {
		vesk_msg *m = list_first_entry(&ctx->pending, vesk_msg, list);
		list_del(&m->list);
		dispatch(ctx, m);
		free_msg(m);
	}
	ctx->stack_depth--;
	// What the handlers sent in this pass leaves together; the timer that
	// would have flushed it has nothing left to do.
	if (!list_empty(&ctx->out))
		flush_output(ctx);
	if (list_empty(&ctx->pending))
		sloop_timeout_cancel(&ctx->pending_timer);
}

void dispatch(vesk_context *ctx, vesk_msg *msg)
{
	switch (msg->hdr.type) {
	case VESK_MSG_HELLO:
		ctx->local_id = msg->hdr.peer;
		break;
	case VESK_MSG_STATUS:
		handle_status(ctx, msg);
		break;
	case VESK_MSG_DATA:
		handle_data(ctx, msg);
		break;
	case VESK_MSG_INVOKE:
		handle_invoke(ctx, msg);
		break;
	case VESK_MSG_UNSUBSCRIBE:
		handle_unsubscribe(ctx, msg);
		break;
	case VESK_MSG_SUBSCRIBERS:
		handle_subscribers(ctx, msg);
		break;
	case VESK_MSG_EVENT:
		handle_event(ctx, msg);
		break;
	default:
		break;
	}
}

void connection_lost(vesk_context *ctx)
{
	close_connection(ctx);
	fail_requests(ctx, VESK_STATUS_CONNECTION_FAILED);
	if (ctx->connection_lost)
		ctx->connection_lost(ctx);
	else if (ctx->in_loop)
		sloop_end();
}

} // namespace vesk

extern "C" VESK_EXPORT void vesk_add_sloop(struct vesk_context *ctx)
{
	ctx->in_loop = true;
	ctx->pending_timer.cb = pending_cb;
	update_poll(ctx);
	if (!list_empty(&ctx->pending))
		sloop_timeout_set(&ctx->pending_timer, 0);
}
