// sorvex: the HTTP server. One loop; a record per connection; each request
// is answered by one handler (static file, CGI script, bus endpoint).
#pragma once

#include "cgi_reply.h"
#include "http_request.h"

#include <libsarn/bstream.h>
#include <libsarn/runqueue.h>
#include <libsarn/sloop.h>

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

struct sorvex_config {
	std::vector<std::string> listen_http, listen_https;
	std::string docroot = "/www";
	std::string cgi_prefix = "/cgi-bin";
	std::string vesk_prefix = "/vesk";
	std::string cert, key;
	std::string tls_module = "/usr/lib/libsarn-ssl.so";
	int max_scripts = 3;
	int max_connections = 100;
	int script_timeout_s = 60;
	int network_timeout_s = 30;
	int keepalive_s = 20;
	int64_t max_script_body = 64ll << 20; // bodies streamed to a script
	int64_t max_vesk_body = 1 << 20;      // JSON-RPC requests are read whole
	int vesk_timeout_s = 30;
	const char *vesk_socket = nullptr;
};

extern sorvex_config sorvex_cfg;

struct conn;

// What answers one request. The connection calls these; the handler is
// freed through `free` once the request is over (finished or aborted).
struct handler_ops {
	// Body bytes wait in the connection's read buffer (up to
	// conn::body_left of them belong to this request).
	void (*body)(conn *c);
	// The reply's queued output drained: produce more.
	void (*drained)(conn *c);
	// The connection goes away before the handler finished.
	void (*abort)(conn *c);
};

struct conn {
	bstream *s = nullptr; // the stream in use: plain or TLS
	bstream_fd sfd{};
	void *tls = nullptr; // the TLS layer's record
	int fd = -1;
	bool https = false;
	std::string remote_addr, server_addr; // server_addr: see conn_learn_server
	int remote_port = 0, server_port = 0;
	bool server_known = false;
	sloop_timeout timer{};  // idle and network time-outs
	sloop_timeout resume{}; // parses a pipelined request from the loop
	http_request req;
	bool in_request = false;
	int64_t body_left = 0; // request body bytes not yet taken
	bool head_sent = false;
	bool chunked = false; // reply body in chunks
	bool no_body = false; // HEAD, 204, 304
	bool closing = false; // close once the output drained
	bool keep_alive = false;
	bool body_wait = false; // the handler waits for more of the body
	bool *gone = nullptr;   // set when the connection is freed
	const handler_ops *h = nullptr;
	void *hdata = nullptr;
	int status = 0;
	// The reply head, held back to leave with the first body bytes: one
	// write instead of two for most replies.
	std::string out;
};

// ---- server.cpp ----
bool server_listen(const std::string &spec, bool tls);
void server_done();
// `local_addr`: the listener's own address, or nullptr for a wildcard one.
void conn_accepted(int fd, bool tls, const sockaddr_storage &peer, const char *local_addr,
                   int local_port);
// Fills server_addr and server_port from the socket, once; only scripts
// are told the local address, so a plain file costs no look-up.
void conn_learn_server(conn *c);
// Takes up to `max` body bytes from the read buffer into `out`.
size_t conn_take_body(conn *c, char *out, size_t max);
// Starts the reply: status line and the given header lines (each with
// CRLF). `length` < 0: the body's length is unknown (chunks, or close).
void conn_reply_head(conn *c, int status, const char *reason, const std::string &headers,
                     int64_t length);
// Reply body bytes; false when the connection failed.
bool conn_reply_body(conn *c, const char *data, size_t len);
// Reply body bytes that wait with what is held (up to a few pieces) for
// the next write; conn_reply_body(c, nullptr, 0) sends them.
void conn_reply_hold(conn *c, const char *data, size_t len);
// The request is answered; the next one may follow on this connection.
void conn_reply_end(conn *c);
// The reply's last body bytes and its end, leaving in one write with
// whatever is held.
void conn_reply_last(conn *c, const char *data, size_t len);
// A small complete reply with a text body.
void conn_reply_simple(conn *c, int status, const char *extra_headers = "");
// Ends the connection at once (a reply that cannot be completed).
void conn_fail(conn *c);
// The handler waits for body bytes (bounded by the network time-out) or
// no longer does.
void conn_wait_body(conn *c, bool waiting);
// Bytes queued for the client.
int conn_pending(conn *c);

// ---- static_file.cpp ----
void static_serve(conn *c);
const char *mime_type(const std::string &path);
std::string http_date(time_t t);
// The Date header's text for this second, formatted once a second.
const std::string &http_date_now();
// http_date of `t`, formatted again only when `t` is not the last one asked.
const std::string &http_date_cached(time_t t);
bool http_parse_date(const std::string &s, time_t &out);

// ---- cgi.cpp ----
void cgi_init();
void cgi_done();
// Whether the path names a script (below the CGI prefix); then runs it.
bool cgi_serve(conn *c);
// The CGI environment of the request, for the script `script_name`.
std::vector<std::string> cgi_environment(const conn *c, const std::string &script_name,
                                         const std::string &path_info);

// ---- vesk_rpc.cpp ----
void vesk_rpc_init();
void vesk_rpc_done();
void vesk_rpc_serve(conn *c);

// ---- tls.cpp ----
bool tls_init();
void tls_done();
bool tls_available();
// Layers TLS over the connection's descriptor stream; false on failure.
bool tls_wrap(conn *c);
void tls_free(conn *c);
