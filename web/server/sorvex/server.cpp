// Listening sockets and connections: reading request heads, framing the
// replies (lengths or chunks), keep-alive and the time-outs.
#include "file_cache.h"
#include "sorvex.h"

#include <libsarn/slog.h>
#include <libsarn/ssock.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

sorvex_config sorvex_cfg;

namespace
{

// Produce reply bodies while less than this waits for the client.
constexpr int write_high = 65536;

struct listener {
	sloop_fd fd{};
	bool tls = false;
	// The address it is bound to, unless that is the wildcard: then each
	// connection asks its own socket when a script wants to know.
	std::string addr;
	int port = 0;
};

std::vector<std::unique_ptr<listener>> listeners;

// Connections at once; beyond it (or out of descriptors) accepting pauses,
// so that a full table is no busy loop.
int connections;
bool accept_paused;
sloop_timeout accept_retry;

void accept_pause(bool paused)
{
	if (paused == accept_paused)
		return;
	accept_paused = paused;
	for (auto &l : listeners)
		sloop_fd_add(&l->fd, paused ? 0 : SLOOP_READ);
}

void accept_retry_cb(sloop_timeout *)
{
	if (connections < sorvex_cfg.max_connections)
		accept_pause(false);
}

void conn_close(conn *c);
void try_request(conn *c);
void notify_read(bstream *s, int);
void read_early(conn *c);

// The descriptor layer's operations for plain connections, with one
// change: a write that went out whole arms no writability watch, since
// nothing waits for the queue to drain (a handler that produces more
// waits only while bytes are queued). Saves two poll changes per reply.
const bstream_ops *fd_layer_ops;
void (*fd_layer_cb)(sloop_fd *, unsigned int);
bstream_ops plain_ops;

void plain_want_write(bstream *s, bool on)
{
	if (on && !s->w.data_bytes && !s->write_error)
		return;
	fd_layer_ops->want_write(s, on);
}

// A plain connection reads once per readiness: a request fits one read,
// and the read that would only find the socket empty is left out (the
// loop reports it again while bytes wait, the end included). The rest,
// and every case out of the ordinary, is the descriptor layer's.
void plain_fd_cb(sloop_fd *u, unsigned int events)
{
	bstream *s = &container_of(u, bstream_fd, fd)->stream;
	int room = 0;
	char *p = nullptr;
	if (events == SLOOP_READ && !u->eof && !s->eof && !s->read_blocked)
		p = bstream_reserve_read(s, &room);
	if (p && room > 0) {
		ssize_t n = read(u->fd, p, size_t(room));
		if (n > 0) {
			bstream_fill_read(s, int(n));
			conn *c = static_cast<conn *>(s->priv);
			bool gone = false;
			c->gone = &gone;
			notify_read(s, int(n)); // answering may free the connection
			if (gone)
				return;
			c->gone = nullptr;
			events = 0;
		} else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
			s->eof = true; // the end, or a read error: as the layer has it
			events = 0;
		}
	}
	fd_layer_cb(u, events);
}

std::string addr_string(const sockaddr_storage &ss, int &port)
{
	char buf[INET6_ADDRSTRLEN] = "";
	if (ss.ss_family == AF_INET) {
		auto *a = reinterpret_cast<const sockaddr_in *>(&ss);
		inet_ntop(AF_INET, &a->sin_addr, buf, sizeof(buf));
		port = ntohs(a->sin_port);
	} else if (ss.ss_family == AF_INET6) {
		auto *a = reinterpret_cast<const sockaddr_in6 *>(&ss);
		if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
			inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], buf, sizeof(buf));
		else
			inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof(buf));
		port = ntohs(a->sin6_port);
	}
	return buf;
}

bool wildcard(const sockaddr_storage &ss)
{
	if (ss.ss_family == AF_INET)
		return reinterpret_cast<const sockaddr_in *>(&ss)->sin_addr.s_addr == INADDR_ANY;
	return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_addr);
}

void arm_idle(conn *c, int seconds)
{
	sloop_timeout_set(&c->timer, seconds * 1000);
}

void idle_expired(sloop_timeout *t)
{
	conn *c = container_of(t, conn, timer);
	// a body or a reply the client does not keep up with: give up on it
	if (c->in_request && c->h && c->h->abort)
		c->h->abort(c);
	c->h = nullptr;
	conn_close(c);
}

void resume_cb(sloop_timeout *t)
{
	try_request(container_of(t, conn, resume));
}

void notify_read(bstream *s, int)
{
	conn *c = static_cast<conn *>(s->priv);
	if (!c->in_request) {
		try_request(c);
		return;
	}
	if (c->body_wait)
		arm_idle(c, sorvex_cfg.network_timeout_s);
	if (c->h && c->h->body && c->body_left > 0)
		c->h->body(c);
}

void notify_write(bstream *s, int)
{
	conn *c = static_cast<conn *>(s->priv);
	if (c->closing) {
		if (!conn_pending(c))
			conn_close(c);
		return;
	}
	if (c->in_request && c->head_sent)
		arm_idle(c, sorvex_cfg.network_timeout_s);
	if (c->h && c->h->drained)
		c->h->drained(c);
}

void notify_state(bstream *s)
{
	conn *c = static_cast<conn *>(s->priv);
	if (c->h && c->h->abort)
		c->h->abort(c);
	c->h = nullptr;
	conn_close(c);
}

void conn_close(conn *c)
{
	sloop_timeout_cancel(&c->timer);
	sloop_timeout_cancel(&c->resume);
	if (c->gone)
		*c->gone = true;
	// The client learns of the end before the loop's bookkeeping for the
	// descriptor is done, rather than after it (a descriptor the loop
	// never watched has none), and before the reset that closing with
	// unread bytes sends.
	bool unread = c->body_left > 0 || c->s->r.data_bytes > 0;
	if (!c->tls && c->fd >= 0 && (c->sfd.fd.registered || unread))
		shutdown(c->fd, SHUT_WR);
	if (c->tls)
		tls_free(c);
	bstream_free(&c->sfd.stream);
	if (c->fd >= 0)
		close(c->fd);
	delete c;
	if (--connections < sorvex_cfg.max_connections && !accept_retry.pending)
		accept_pause(false);
}

// Which handler a path belongs to, and how much body it may get.
enum route { ROUTE_STATIC, ROUTE_CGI, ROUTE_VESK };

route route_of(const std::string &path)
{
	const std::string &v = sorvex_cfg.vesk_prefix;
	if (!v.empty() && path.compare(0, v.size(), v) == 0 &&
	    (path.size() == v.size() || path[v.size()] == '/'))
		return ROUTE_VESK;
	const std::string &p = sorvex_cfg.cgi_prefix;
	if (!p.empty() && path.compare(0, p.size(), p) == 0 && path.size() > p.size() + 1 &&
	    path[p.size()] == '/')
		return ROUTE_CGI;
	return ROUTE_STATIC;
}

void dispatch(conn *c)
{
	route r = route_of(c->req.path);
	if (r == ROUTE_STATIC) {
		// files take no body: it is left unread and the connection ends
		static_serve(c);
		return;
	}
	int64_t limit = r == ROUTE_CGI    ? sorvex_cfg.max_script_body
	                : r == ROUTE_VESK ? sorvex_cfg.max_vesk_body
	                                  : 0;
	if (c->body_left > limit) {
		c->keep_alive = false;
		conn_reply_simple(c, 413);
		return;
	}
	if (c->body_left > 0 && c->req.expect_continue)
		bstream_printf(c->s, "HTTP/1.1 100 Continue\r\n\r\n");
	switch (r) {
	case ROUTE_VESK:
		vesk_rpc_serve(c);
		break;
	case ROUTE_CGI:
		if (!cgi_serve(c))
			conn_reply_simple(c, 404);
		break;
	default:
		break;
	}
}

void try_request(conn *c)
{
	if (c->in_request || c->closing)
		return;
	int len = 0;
	char *buf = bstream_get_read_buf(c->s, &len);
	if (!buf || len == 0)
		return;
	int status = 0;
	int n = http_parse_head(buf, size_t(len), c->req, &status);
	if (n == 0) {
		arm_idle(c, sorvex_cfg.network_timeout_s);
		return;
	}
	c->in_request = true;
	c->head_sent = false;
	c->chunked = c->no_body = false;
	c->body_wait = false;
	c->status = 0;
	sloop_timeout_cancel(&c->timer);
	if (n < 0) {
		c->req.minor = 1;
		c->req.method.clear();
		c->keep_alive = false;
		c->body_left = 0;
		conn_reply_simple(c, status);
		return;
	}
	bstream_consume(c->s, n);
	c->body_left = c->req.content_length;
	c->keep_alive = c->req.keep_alive;
	dispatch(c);
}

// One connection per readiness: the loop reports the listener again while
// more wait, and a lone client costs no accept that finds none.
void accept_cb(sloop_fd *u, unsigned int)
{
	listener *l = container_of(u, listener, fd);
	sockaddr_storage peer{};
	socklen_t len = sizeof(peer);
	int fd;
	do
		fd = accept4(u->fd, reinterpret_cast<sockaddr *>(&peer), &len,
		             SOCK_NONBLOCK | SOCK_CLOEXEC);
	while (fd < 0 && errno == EINTR);
	if (fd < 0) {
		if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
			SLOG_WARN("accept: %s; pausing", strerror(errno));
			accept_pause(true);
			accept_retry.cb = accept_retry_cb;
			sloop_timeout_set(&accept_retry, 1000);
		}
		return;
	}
	conn_accepted(fd, l->tls, peer, l->addr.empty() ? nullptr : l->addr.c_str(), l->port);
	if (connections >= sorvex_cfg.max_connections)
		accept_pause(true);
}

void read_early(conn *c)
{
	int room = 0;
	char *p = bstream_reserve_read(&c->sfd.stream, &room);
	if (!p || room <= 0)
		return;
	ssize_t n = read(c->fd, p, size_t(room));
	if (n <= 0)
		return;
	bstream_fill_read(&c->sfd.stream, int(n));
	try_request(c);
}

} // namespace

bool server_listen(const std::string &spec, bool tls)
{
	std::string host, port;
	int flags = SSOCK_TCP | SSOCK_SERVER | SSOCK_NONBLOCK | SSOCK_NUMERIC;
	if (!spec.empty() && spec[0] == '[') {
		size_t close = spec.find(']');
		if (close == std::string::npos || close + 1 >= spec.size() ||
		    spec[close + 1] != ':')
			return false;
		host = spec.substr(1, close - 1);
		port = spec.substr(close + 2);
		flags |= SSOCK_IPV6ONLY;
	} else {
		size_t colon = spec.rfind(':');
		if (colon == std::string::npos) {
			host = "0.0.0.0";
			port = spec;
		} else {
			host = spec.substr(0, colon);
			port = spec.substr(colon + 1);
		}
		flags |= SSOCK_IPV4ONLY;
	}
	int fd = ssock(flags, host.c_str(), port.c_str());
	if (fd < 0) {
		SLOG_ERR("cannot listen on %s: %s", spec.c_str(),
		         fd < -1 ? strerror(-fd) : "bad address");
		return false;
	}
	// The kernel hands a connection over once its first bytes came: the
	// request is there for the read right after accepting, and a client
	// that connects and sends nothing holds no descriptor meanwhile. Where
	// the option is missing connections come as they are made.
	int defer = sorvex_cfg.network_timeout_s;
	setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof(defer));
	auto l = std::make_unique<listener>();
	sockaddr_storage ss{};
	socklen_t sl = sizeof(ss);
	if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &sl) == 0 && !wildcard(ss))
		l->addr = addr_string(ss, l->port);
	l->fd.fd = fd;
	l->fd.cb = accept_cb;
	l->tls = tls;
	sloop_fd_add(&l->fd, SLOOP_READ);
	listeners.push_back(std::move(l));
	return true;
}

void server_done()
{
	file_cache_clear();
	sloop_timeout_cancel(&accept_retry);
	for (auto &l : listeners) {
		sloop_fd_delete(&l->fd);
		close(l->fd.fd);
	}
	listeners.clear();
}

void conn_learn_server(conn *c)
{
	if (c->server_known || c->fd < 0)
		return;
	c->server_known = true;
	sockaddr_storage ss{};
	socklen_t sl = sizeof(ss);
	if (getsockname(c->fd, reinterpret_cast<sockaddr *>(&ss), &sl) == 0)
		c->server_addr = addr_string(ss, c->server_port);
}

void conn_accepted(int fd, bool tls, const sockaddr_storage &peer, const char *local_addr,
                   int local_port)
{
	auto *c = new conn;
	connections++;
	c->fd = fd;
	c->remote_addr = addr_string(peer, c->remote_port);
	if (local_addr) {
		c->server_addr = local_addr;
		c->server_port = local_port;
		c->server_known = true;
	}
	c->timer.cb = idle_expired;
	c->resume.cb = resume_cb;
	// A plain connection is watched by the loop only once its first read
	// leaves it waiting: one answered and closed right away never is.
	if (!tls && fd_layer_ops) {
		bstream_init(&c->sfd.stream, fd_layer_ops);
		c->sfd.fd = sloop_fd{};
		c->sfd.fd.fd = fd;
		c->sfd.fd.cb = plain_fd_cb;
	} else {
		bstream_fd_init(&c->sfd, fd);
	}
	c->s = &c->sfd.stream;
	if (tls && !tls_wrap(c)) {
		conn_close(c);
		return;
	}
	c->https = tls;
	if (!tls) {
		if (!fd_layer_ops) {
			fd_layer_ops = c->sfd.stream.ops;
			fd_layer_cb = c->sfd.fd.cb;
			plain_ops = *fd_layer_ops;
			plain_ops.want_write = plain_want_write;
		}
		c->sfd.stream.ops = &plain_ops;
		c->sfd.fd.cb = plain_fd_cb;
	}
	// a whole request head fits the read side
	c->s->r.buffer_len = int(HTTP_HEAD_MAX);
	c->s->priv = c;
	c->s->notify_read = notify_read;
	c->s->notify_write = notify_write;
	c->s->notify_state = notify_state;
	arm_idle(c, sorvex_cfg.network_timeout_s);
	if (tls)
		return;
	// A client mostly sends its request right behind the connection: read
	// it now rather than wait a round of the loop. One read: whatever
	// else comes (more of the head, the end, an error), the loop reports.
	// Answering may free the connection.
	bool gone = false;
	c->gone = &gone;
	read_early(c);
	if (gone)
		return;
	c->gone = nullptr;
	// the descriptor layer's own poll update watches it from now on
	if (!c->sfd.fd.registered)
		fd_layer_ops->read_blocked(c->s, c->s->read_blocked);
}

size_t conn_take_body(conn *c, char *out, size_t max)
{
	size_t got = 0;
	while (got < max && c->body_left > 0) {
		int len = 0;
		char *buf = bstream_get_read_buf(c->s, &len);
		if (!buf || len <= 0)
			break;
		size_t n = std::min({size_t(len), max - got, size_t(c->body_left)});
		memcpy(out + got, buf, n);
		bstream_consume(c->s, int(n));
		got += n;
		c->body_left -= int64_t(n);
	}
	return got;
}

void conn_wait_body(conn *c, bool waiting)
{
	if (waiting == c->body_wait)
		return;
	c->body_wait = waiting;
	if (waiting)
		arm_idle(c, sorvex_cfg.network_timeout_s);
	else if (!c->head_sent)
		sloop_timeout_cancel(&c->timer);
}

int conn_pending(conn *c)
{
	// under TLS the cipher text waits in the descriptor's stream
	return c->s->w.data_bytes + (c->tls ? c->sfd.stream.w.data_bytes : 0);
}

void conn_reply_head(conn *c, int status, const char *reason, const std::string &headers,
                     int64_t length)
{
	c->status = status;
	c->head_sent = true;
	c->no_body = c->req.method == "HEAD" || status == 204 || status == 304;
	std::string h = "HTTP/1." + std::to_string(c->req.minor) + " " + std::to_string(status) +
	                " " + (reason ? reason : http_reason(status)) + "\r\n";
	h += "Date: " + http_date_now() + "\r\n";
	h += headers;
	if (status != 204 && status != 304) {
		if (length >= 0) {
			h += "Content-Length: " + std::to_string(length) + "\r\n";
		} else if (c->req.minor >= 1) {
			c->chunked = !c->no_body;
			if (c->chunked)
				h += "Transfer-Encoding: chunked\r\n";
		} else if (!c->no_body) {
			c->keep_alive = false; // the end of the body is the end of the connection
		}
	}
	if (!c->keep_alive)
		h += "Connection: close\r\n";
	else if (c->req.minor == 0)
		h += "Connection: keep-alive\r\n";
	h += "\r\n";
	c->out = std::move(h);
	arm_idle(c, sorvex_cfg.network_timeout_s);
}

namespace
{

bool flush_out(conn *c)
{
	if (c->out.empty())
		return true;
	int r = bstream_write(c->s, c->out.data(), int(c->out.size()));
	c->out.clear();
	return r >= 0;
}

} // namespace

bool conn_reply_body(conn *c, const char *data, size_t len)
{
	if (c->s->write_error)
		return false;
	bool ok;
	if (c->no_body || len == 0) {
		ok = flush_out(c);
	} else {
		if (c->chunked) {
			char size[24];
			int n = snprintf(size, sizeof(size), "%zx\r\n", len);
			c->out.append(size, size_t(n));
		}
		// small pieces join the held head or chunk frame: one write for all
		if (len <= 16384 || c->chunked) {
			c->out.append(data, len);
			if (c->chunked)
				c->out += "\r\n";
			ok = flush_out(c);
		} else {
			ok = flush_out(c) && bstream_write(c->s, data, int(len)) >= 0;
		}
	}
	// What went out whole brings no progress report from the loop: the
	// client keeps up, so the network time-out starts again here.
	if (ok && !conn_pending(c))
		arm_idle(c, sorvex_cfg.network_timeout_s);
	return ok;
}

void conn_reply_hold(conn *c, const char *data, size_t len)
{
	if (c->no_body || len == 0)
		return;
	if (c->chunked) {
		char size[24];
		int n = snprintf(size, sizeof(size), "%zx\r\n", len);
		c->out.append(size, size_t(n));
	}
	c->out.append(data, len);
	if (c->chunked)
		c->out += "\r\n";
	if (c->out.size() >= 16384)
		conn_reply_body(c, nullptr, 0);
}

void conn_reply_last(conn *c, const char *data, size_t len)
{
	if (!c->no_body && len > 0) {
		if (c->chunked) {
			char size[24];
			int n = snprintf(size, sizeof(size), "%zx\r\n", len);
			c->out.append(size, size_t(n));
		}
		c->out.append(data, len);
		if (c->chunked)
			c->out += "\r\n";
	}
	conn_reply_end(c);
}

void conn_reply_end(conn *c)
{
	if (c->chunked)
		c->out += "0\r\n\r\n";
	flush_out(c);
	c->h = nullptr;
	c->hdata = nullptr;
	c->in_request = false;
	c->chunked = false;
	// an unread body would be taken for the next request
	if (c->body_left > 0)
		c->keep_alive = false;
	if (!c->keep_alive) {
		c->closing = true;
		if (!conn_pending(c))
			conn_close(c);
		else
			arm_idle(c, sorvex_cfg.network_timeout_s);
		return;
	}
	arm_idle(c, sorvex_cfg.keepalive_s);
	sloop_timeout_set(&c->resume, 0);
}

void conn_reply_simple(conn *c, int status, const char *extra_headers)
{
	std::string body = std::to_string(status) + " " + http_reason(status) + "\n";
	std::string h = std::string("Content-Type: text/plain\r\n") + extra_headers;
	if (status >= 400 && c->body_left > 0)
		c->keep_alive = false;
	conn_reply_head(c, status, nullptr, h, int64_t(body.size()));
	conn_reply_last(c, body.data(), body.size());
}

void conn_fail(conn *c)
{
	c->h = nullptr;
	conn_close(c);
}
