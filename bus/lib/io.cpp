// The connection: framing, descriptor passing, output queue and dispatch.
#include "internal.h"

#include <libsarn/ssock.h>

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

// One sendmsg; the descriptor rides on the first byte.
ssize_t send_some(int sock, const unsigned char *data, size_t len, int fd)
{
	iovec iov = {const_cast<unsigned char *>(data), len};
	msghdr mh;
	memset(&mh, 0, sizeof(mh));
	mh.msg_iov = &iov;
	mh.msg_iovlen = 1;
	union {
		cmsghdr align;
		char buf[CMSG_SPACE(sizeof(int))];
	} cbuf;
	if (fd >= 0) {
		memset(&cbuf, 0, sizeof(cbuf));
		mh.msg_control = cbuf.buf;
		mh.msg_controllen = sizeof(cbuf.buf);
		cmsghdr *cm = CMSG_FIRSTHDR(&mh);
		cm->cmsg_level = SOL_SOCKET;
		cm->cmsg_type = SCM_RIGHTS;
		cm->cmsg_len = CMSG_LEN(sizeof(int));
		memcpy(CMSG_DATA(cm), &fd, sizeof(int));
	}
	for (;;) {
		ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == EINTR)
			continue;
		return n;
	}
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
	auto *o = static_cast<vesk_out *>(malloc(sizeof(vesk_out) + len));
	if (!o) {
		if (fd >= 0)
			close(fd);
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	vesk_msghdr hdr = {VESK_PROTO_VERSION, uint8_t(type), fd >= 0, seq, peer};
	vesk_proto_write_hdr(o->data, &hdr);
	memcpy(o->data + VESK_MSG_HDRLEN, body, blen);
	o->len = len;
	o->off = 0;
	o->fd = fd;
	list_add_tail(&o->list, &ctx->out);
	ctx->out_bytes += len;
	flush_output(ctx);
	if (ctx->sock.fd < 0)
		return VESK_STATUS_CONNECTION_FAILED;
	update_poll(ctx);
	return VESK_STATUS_OK;
}

void flush_output(vesk_context *ctx)
{
	while (!list_empty(&ctx->out) && ctx->sock.fd >= 0) {
		vesk_out *o = list_first_entry(&ctx->out, vesk_out, list);
		ssize_t n = send_some(ctx->sock.fd, o->data + o->off, o->len - o->off,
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
		iovec iov = {ctx->rbuf + ctx->rlen, ctx->rsize - ctx->rlen};
		union {
			cmsghdr align;
			char buf[CMSG_SPACE(sizeof(int) * 8)];
		} cbuf;
		msghdr mh;
		memset(&mh, 0, sizeof(mh));
		mh.msg_iov = &iov;
		mh.msg_iovlen = 1;
		mh.msg_control = cbuf.buf;
		mh.msg_controllen = sizeof(cbuf.buf);
		ssize_t n = recvmsg(ctx->sock.fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno == EAGAIN || errno == EWOULDBLOCK;
		for (cmsghdr *cm = CMSG_FIRSTHDR(&mh); cm; cm = CMSG_NXTHDR(&mh, cm)) {
			if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS)
				continue;
			size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
			for (size_t i = 0; i < count; i++) {
				int fd;
				memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
				auto *node =
				        static_cast<vesk_fd_node *>(malloc(sizeof(vesk_fd_node)));
				if (!node) {
					close(fd);
					continue;
				}
				node->fd = fd;
				list_add_tail(&node->list, &ctx->in_fds);
			}
		}
		if (n == 0)
			return false;
		ctx->rlen += size_t(n);
		if (mh.msg_flags & MSG_CTRUNC)
			return false;
		if (size_t(n) < iov.iov_len)
			return true;
	}
}

bool collect(vesk_context *ctx)
{
	size_t off = 0;
	bool ok = true;
	while (ctx->rlen - off >= VESK_MSG_HDRLEN + BLOB_ATTR_HDRLEN) {
		const uint8_t *p = ctx->rbuf + off;
		size_t len = vesk_proto_msg_len(p);
		vesk_msghdr hdr;
		if (!len || !vesk_proto_read_hdr(p, &hdr)) {
			ok = false;
			break;
		}
		if (ctx->rlen - off < len)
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
