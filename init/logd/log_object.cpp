// The bus object `log`: `read` returns the buffer (or, with `stream`, a
// descriptor on which the buffer and then every new entry arrive, one
// message per entry) and `write` adds an entry.
#include "logd.h"

#include <libsarn/slog.h>
#include <libvesk.h>

#include <list>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

struct follower {
	sloop_fd fd{};
};

std::list<follower *> followers;
vesk_auto_connect conn; // the log works without the bus meanwhile
blob_buf b;

void drop(follower *f)
{
	sloop_fd_delete(&f->fd);
	close(f->fd.fd);
	followers.remove(f);
	delete f;
}

void follower_cb(sloop_fd *u, unsigned int)
{
	// the reader only ever closes its end
	follower *f = container_of(u, follower, fd);
	char c;
	if (u->eof || recv(u->fd, &c, 1, MSG_DONTWAIT) == 0)
		drop(f);
}

bool send_entry(int fd, const log_entry &e)
{
	blob_buf_init(&b, 0);
	entry_to_blob(&b, e);
	return send(fd, b.head, blob_raw_len(b.head), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

enum { R_LINES, R_STREAM, R_ONESHOT, R_MAX };
const blobval_policy read_policy[R_MAX] = {{"lines", BLOBVAL_TYPE_INT32},
                                           {"stream", BLOBVAL_TYPE_BOOL},
                                           {"oneshot", BLOBVAL_TYPE_BOOL}};

int m_read(vesk_context *c, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[R_MAX];
	blobval_parse(read_policy, R_MAX, tb, blob_data(msg), blob_len(msg));
	const auto &all = ring_entries();
	size_t skip = 0;
	if (tb[R_LINES]) {
		int32_t n = (int32_t)blobval_get_u32(tb[R_LINES]);
		if (n >= 0 && (size_t)n < all.size())
			skip = all.size() - (size_t)n;
	}
	bool stream = tb[R_STREAM] && blobval_get_bool(tb[R_STREAM]);
	if (!stream) {
		blob_buf out{};
		blob_buf_init(&out, 0);
		void *a = blobval_open_array(&out, "log");
		for (size_t i = skip; i < all.size(); i++) {
			void *t = blobval_open_table(&out, nullptr);
			entry_to_blob(&out, all[i]);
			blobval_close_table(&out, t);
		}
		blobval_close_array(&out, a);
		vesk_send_reply(c, req, out.head);
		blob_buf_free(&out);
		return VESK_STATUS_OK;
	}
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
		return VESK_STATUS_UNKNOWN_ERROR;
	int big = 1 << 20;
	setsockopt(sv[0], SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof(big));
	bool ok = true;
	for (size_t i = skip; i < all.size() && ok; i++)
		ok = send_entry(sv[0], all[i]);
	bool oneshot = tb[R_ONESHOT] && blobval_get_bool(tb[R_ONESHOT]);
	if (oneshot || !ok) {
		close(sv[0]);
	} else {
		auto *f = new follower;
		f->fd.fd = sv[0];
		f->fd.cb = follower_cb;
		sloop_fd_add(&f->fd, SLOOP_READ);
		followers.push_back(f);
	}
	req->reply_fd = sv[1];
	return VESK_STATUS_OK;
}

enum { W_EVENT, W_MAX };
const blobval_policy write_policy[W_MAX] = {{"event", BLOBVAL_TYPE_STRING}};

int m_write(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[W_MAX];
	blobval_parse(write_policy, W_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[W_EVENT])
		return VESK_STATUS_INVALID_ARGUMENT;
	followers_send(ring_add(LOG_USER | LOG_INFO, 1, blobval_get_string(tb[W_EVENT])));
	return VESK_STATUS_OK;
}

const vesk_method log_methods[] = {
        VESK_METHOD("read", m_read, read_policy),
        VESK_METHOD("write", m_write, write_policy),
};
const vesk_object_type log_type = VESK_OBJECT_TYPE("log", log_methods);
vesk_object log_obj;

void connected(vesk_auto_connect *ac, bool first)
{
	if (!first)
		return;
	log_obj.name = "log";
	log_obj.type = &log_type;
	vesk_add_object(ac->ctx, &log_obj);
}

} // namespace

void followers_send(const log_entry &e)
{
	for (auto it = followers.begin(); it != followers.end();) {
		follower *f = *it++;
		// a reader that falls behind by a whole socket buffer is let go
		if (!send_entry(f->fd.fd, e))
			drop(f);
	}
}

void log_object_start()
{
	conn.connected = connected;
	vesk_auto_connect_start(&conn);
}
