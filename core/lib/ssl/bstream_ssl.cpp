// The TLS layer of buffered streams, over wolfSSL. The TLS library reads
// and writes the cipher text through callbacks that take it from and queue
// it on the underlying stream, so the whole layer runs from that stream's
// notifications and the event loop.
#include <libsarn/bstream_ssl.h>
#include <libsarn/container_of.h>

#include <wolfssl/options.h>
#include <wolfssl/ssl.h>

#include <cstdlib>
#include <cstring>

struct bstream_ssl_ctx {
	WOLFSSL_CTX *ctx;
	bool server;
};

namespace
{

bstream_ssl *of_stream(bstream *s)
{
	return container_of(s, bstream_ssl, stream);
}

bstream_ssl *of_conn(bstream *conn)
{
	return static_cast<bstream_ssl *>(conn->priv);
}

WOLFSSL *ssl_of(bstream_ssl *s)
{
	return static_cast<WOLFSSL *>(s->ssl);
}

// ---- cipher text to and from the underlying stream ----

int io_recv(WOLFSSL *, char *buf, int sz, void *priv)
{
	auto *s = static_cast<bstream_ssl *>(priv);
	int len = 0;
	char *data = bstream_get_read_buf(s->conn, &len);
	if (!data || len == 0)
		return s->conn->eof ? WOLFSSL_CBIO_ERR_CONN_CLOSE : WOLFSSL_CBIO_ERR_WANT_READ;
	if (len > sz)
		len = sz;
	memcpy(buf, data, size_t(len));
	bstream_consume(s->conn, len);
	return len;
}

int io_send(WOLFSSL *, char *buf, int sz, void *priv)
{
	auto *s = static_cast<bstream_ssl *>(priv);
	if (s->conn->write_error)
		return WOLFSSL_CBIO_ERR_CONN_CLOSE;
	if (bstream_write(s->conn, buf, sz) < 0)
		return WOLFSSL_CBIO_ERR_WANT_WRITE;
	return sz;
}

// Runs an owner's notification; false when the owner freed the stream
// from it (nothing may be touched then).
template <typename F> bool notify(bstream_ssl *s, F &&f)
{
	bool freed = false;
	bool *outer = s->stream.freed;
	s->stream.freed = &freed;
	f();
	if (freed) {
		if (outer)
			*outer = true;
		return false;
	}
	s->stream.freed = outer;
	return true;
}

bool fail(bstream_ssl *s, int err)
{
	if (s->error)
		return true;
	s->error = true;
	s->stream.write_error = true;
	char text[80];
	wolfSSL_ERR_error_string_n(err, text, sizeof(text));
	if (s->notify_error && !notify(s, [&] { s->notify_error(s, err, text); }))
		return false;
	return notify(s, [&] { bstream_notify_state(&s->stream); });
}

// Drives the handshake; false when the stream was freed.
bool handshake(bstream_ssl *s)
{
	WOLFSSL *ssl = ssl_of(s);
	int r = s->server ? wolfSSL_accept(ssl) : wolfSSL_connect(ssl);
	if (r == WOLFSSL_SUCCESS) {
		s->connected = true;
		if (s->notify_connected && !notify(s, [&] { s->notify_connected(s); }))
			return false;
		// what the owner wrote meanwhile goes out now
		return notify(s, [&] { bstream_flush_write(&s->stream); });
	}
	int err = wolfSSL_get_error(ssl, r);
	if (err == WOLFSSL_ERROR_WANT_READ || err == WOLFSSL_ERROR_WANT_WRITE)
		return true;
	if (!s->server && err == DOMAIN_NAME_MISMATCH && s->notify_verify_error &&
	    !notify(s, [&] { s->notify_verify_error(s, err, "certificate name mismatch"); }))
		return false;
	return fail(s, err);
}

// Decrypts what there is into the plain-text read side; false when freed.
bool pump_read(bstream_ssl *s)
{
	if (!s->connected && !handshake(s))
		return false;
	if (!s->connected || s->error)
		return true;
	int total = 0;
	bool closed = false;
	while (!s->stream.read_blocked) {
		int room;
		char *p = bstream_reserve_read(&s->stream, &room);
		if (!p)
			break;
		int n = wolfSSL_read(ssl_of(s), p, room);
		if (n > 0) {
			bstream_fill_read(&s->stream, n);
			total += n;
			continue;
		}
		int err = wolfSSL_get_error(ssl_of(s), n);
		if (err == WOLFSSL_ERROR_WANT_READ || err == WOLFSSL_ERROR_WANT_WRITE)
			break;
		if (err == WOLFSSL_ERROR_ZERO_RETURN || err == SOCKET_PEER_CLOSED_E ||
		    s->conn->eof) {
			closed = true;
			break;
		}
		if (total && s->stream.notify_read &&
		    !notify(s, [&] { s->stream.notify_read(&s->stream, total); }))
			return false;
		return fail(s, err);
	}
	if (total && s->stream.notify_read &&
	    !notify(s, [&] { s->stream.notify_read(&s->stream, total); }))
		return false;
	if (closed || (s->conn->eof && !s->stream.read_blocked)) {
		s->stream.eof = true;
		return notify(s, [&] { bstream_notify_state(&s->stream); });
	}
	return true;
}

void resume_cb(sloop_timeout *t)
{
	pump_read(container_of(t, bstream_ssl, resume));
}

// ---- the underlying stream's notifications ----

void conn_read(bstream *conn, int)
{
	pump_read(of_conn(conn));
}

void conn_write(bstream *conn, int)
{
	bstream_ssl *s = of_conn(conn);
	if (s->connected && s->want_write)
		notify(s, [&] { bstream_flush_write(&s->stream); });
	else if (!s->connected)
		handshake(s);
}

void conn_state(bstream *conn)
{
	bstream_ssl *s = of_conn(conn);
	if (conn->write_error)
		s->stream.write_error = true;
	// what was received before the end is still delivered
	if (!pump_read(s))
		return;
	if (s->stream.state_notified)
		return;
	s->stream.eof = true;
	bstream_notify_state(&s->stream);
}

// ---- the plain-text stream's layer operations ----

int ssl_write(bstream *st, const char *buf, int len)
{
	bstream_ssl *s = of_stream(st);
	if (s->error)
		return -1;
	if (!s->connected)
		return 0; // queued until the handshake is done
	int n = wolfSSL_write(ssl_of(s), buf, len);
	if (n > 0)
		return n;
	int err = wolfSSL_get_error(ssl_of(s), n);
	if (err == WOLFSSL_ERROR_WANT_WRITE || err == WOLFSSL_ERROR_WANT_READ)
		return 0;
	return -1;
}

void ssl_want_write(bstream *st, bool on)
{
	of_stream(st)->want_write = on;
}

void ssl_read_blocked(bstream *st, bool blocked)
{
	bstream_ssl *s = of_stream(st);
	// decrypted data may wait inside the TLS library: look again from the loop
	if (!blocked)
		sloop_timeout_set(&s->resume, 0);
}

void ssl_free(bstream *st)
{
	bstream_ssl *s = of_stream(st);
	sloop_timeout_cancel(&s->resume);
	if (s->ssl)
		wolfSSL_free(ssl_of(s));
	s->ssl = nullptr;
	free(s->peer_cn);
	s->peer_cn = nullptr;
	if (s->conn) {
		s->conn->notify_read = nullptr;
		s->conn->notify_write = nullptr;
		s->conn->notify_state = nullptr;
	}
}

const bstream_ops ssl_stream_ops = {ssl_write, ssl_want_write, ssl_read_blocked, ssl_free};

// ---- contexts ----

bstream_ssl_ctx *context_new(bool server)
{
	static bool initialised;
	if (!initialised) {
		if (wolfSSL_Init() != WOLFSSL_SUCCESS)
			return nullptr;
		initialised = true;
	}
	WOLFSSL_CTX *c =
	        wolfSSL_CTX_new(server ? wolfSSLv23_server_method() : wolfSSLv23_client_method());
	if (!c)
		return nullptr;
	wolfSSL_CTX_SetMinVersion(c, WOLFSSL_TLSV1_2);
	wolfSSL_CTX_SetIORecv(c, io_recv);
	wolfSSL_CTX_SetIOSend(c, io_send);
	// a client checks the server; a server asks no client certificate
	wolfSSL_CTX_set_verify(c, server ? WOLFSSL_VERIFY_NONE : WOLFSSL_VERIFY_PEER, nullptr);
	auto *ctx = static_cast<bstream_ssl_ctx *>(calloc(1, sizeof(bstream_ssl_ctx)));
	if (!ctx) {
		wolfSSL_CTX_free(c);
		return nullptr;
	}
	ctx->ctx = c;
	ctx->server = server;
	return ctx;
}

int context_set_crt_file(bstream_ssl_ctx *ctx, const char *file)
{
	return wolfSSL_CTX_use_certificate_chain_file(ctx->ctx, file) == WOLFSSL_SUCCESS ? 0 : -1;
}

int context_set_key_file(bstream_ssl_ctx *ctx, const char *file)
{
	return wolfSSL_CTX_use_PrivateKey_file(ctx->ctx, file, WOLFSSL_FILETYPE_PEM) ==
	                       WOLFSSL_SUCCESS
	               ? 0
	               : -1;
}

int context_add_ca_crt_file(bstream_ssl_ctx *ctx, const char *file)
{
	return wolfSSL_CTX_load_verify_locations(ctx->ctx, file, nullptr) == WOLFSSL_SUCCESS ? 0
	                                                                                     : -1;
}

void context_free(bstream_ssl_ctx *ctx)
{
	if (!ctx)
		return;
	wolfSSL_CTX_free(ctx->ctx);
	free(ctx);
}

int ssl_init(bstream_ssl *s, bstream *conn, bstream_ssl_ctx *ctx, bool server)
{
	bstream_init(&s->stream, &ssl_stream_ops);
	s->conn = conn;
	s->ctx = ctx;
	s->server = server;
	s->connected = s->want_write = s->error = false;
	s->peer_cn = nullptr;
	s->resume = sloop_timeout{};
	s->resume.cb = resume_cb;
	WOLFSSL *ssl = wolfSSL_new(ctx->ctx);
	if (!ssl)
		return -1;
	s->ssl = ssl;
	wolfSSL_SetIOReadCtx(ssl, s);
	wolfSSL_SetIOWriteCtx(ssl, s);
	conn->priv = s;
	conn->notify_read = conn_read;
	conn->notify_write = conn_write;
	conn->notify_state = conn_state;
	if (!server)
		sloop_timeout_set(&s->resume, 0); // the client hello, after set_peer_cn
	return 0;
}

int set_peer_cn(bstream_ssl *s, const char *name)
{
	free(s->peer_cn);
	s->peer_cn = strdup(name);
	if (!s->peer_cn)
		return -1;
	WOLFSSL *ssl = ssl_of(s);
	wolfSSL_UseSNI(ssl, WOLFSSL_SNI_HOST_NAME, name, (unsigned short)strlen(name));
	return wolfSSL_check_domain_name(ssl, name) == WOLFSSL_SUCCESS ? 0 : -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const struct bstream_ssl_ops bstream_ssl_ops = {
        context_new,          context_set_crt_file,
        context_set_key_file, context_add_ca_crt_file,
        context_free,         ssl_init,
        set_peer_cn,
};
