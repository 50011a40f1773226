// Client connections: credentials, framing, bounded output queues.
#include "bus.h"
#include "quota.h"

#include <vesk_sock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

bus the_bus;

namespace
{

constexpr size_t max_in_fds = 16;
constexpr size_t read_chunk = 65536;
// Messages queued together for a client share a buffer up to this size.
constexpr size_t batch_bytes = 65536;
constexpr int rx_retry_ms = 200;

sloop_timeout rx_retry;

void update_poll(client *c)
{
	if (c->dead)
		return;
	unsigned int flags = SLOOP_ERROR_CB;
	if (!c->rx_paused)
		flags |= SLOOP_READ;
	if (!c->out.empty())
		flags |= SLOOP_WRITE;
	if (!c->sock.u.registered || c->sock.u.flags != flags)
		sloop_fd_add(&c->sock.u, flags);
}

void flush(client *c)
{
	while (!c->out.empty() && !c->dead) {
		out_msg &m = c->out.front();
		ssize_t n = vesk_sock_send(c->sock.u.fd, m.data.data() + m.off,
		                           m.data.size() - m.off, m.off == 0 ? m.fd : -1);
		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				client_drop(c);
			return;
		}
		if (m.fd >= 0 && n > 0) {
			close(m.fd);
			m.fd = -1;
		}
		m.off += size_t(n);
		c->out_bytes -= size_t(n);
		if (m.off == m.data.size())
			c->out.pop_front();
	}
}

// Clients whose output queue filled in this loop pass. Their queues go out
// once the pass's input is handled, so what one read produced for a client
// (a reply's data and status) leaves in one write; the timer covers
// output queued outside a client's callback.
std::vector<uint32_t> unflushed;
sloop_timeout flush_timer;

void flush_unflushed()
{
	// Flushing may drop a client, never queue output for another.
	std::vector<uint32_t> ids;
	ids.swap(unflushed);
	for (uint32_t id : ids)
		if (client *c = bus_client(id)) {
			flush(c);
			update_poll(c);
		}
	sloop_timeout_cancel(&flush_timer);
}

void flush_timer_cb(sloop_timeout *)
{
	flush_unflushed();
}

void rx_resume(sloop_timeout *)
{
	for (auto &[id, c] : the_bus.clients)
		if (c->rx_paused) {
			c->rx_paused = false;
			update_poll(c);
		}
}

// Makes room for the next read: the buffer holds read_chunk, or all of a
// larger message that has begun, within what the client's user may hold.
// False when there is no room.
bool rx_grow(client *c)
{
	size_t want = read_chunk;
	if (c->rlen >= VESK_MSG_HDRLEN + BLOB_ATTR_HDRLEN)
		want = std::max(want, vesk_proto_msg_len(c->rbuf.data()));
	size_t before = c->rbuf.capacity();
	if (want > before) {
		if (!quota_rx_may_grow(c, want - before))
			return false;
		c->rbuf.reserve(want);
		quota_rx_changed(c, before, c->rbuf.capacity());
	}
	c->rbuf.resize(c->rbuf.capacity());
	return c->rlen < c->rbuf.size();
}

// Without room the client waits; true unless it is seen to have gone.
bool rx_pause(client *c)
{
	char b;
	if (recv(c->sock.u.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
		return false;
	c->rx_paused = true;
	rx_retry.cb = rx_resume;
	if (!rx_retry.pending)
		sloop_timeout_set(&rx_retry, rx_retry_ms);
	return true;
}

// A buffer that grew for a large message shrinks back once it is through.
void rx_trim(client *c)
{
	size_t before = c->rbuf.capacity();
	if (before <= read_chunk || c->rlen > read_chunk)
		return;
	std::vector<uint8_t> small;
	small.reserve(read_chunk);
	small.assign(c->rbuf.begin(), c->rbuf.begin() + long(c->rlen));
	small.resize(read_chunk);
	c->rbuf.swap(small);
	quota_rx_changed(c, before, c->rbuf.capacity());
}

// Takes every complete message out of the receive buffer; false on a
// protocol error.
bool process_input(client *c)
{
	size_t off = 0;
	bool ok = true;
	while (!c->dead) {
		const uint8_t *p = c->rbuf.data() + off;
		vesk_msghdr hdr;
		size_t len;
		int r = vesk_sock_next_msg(p, c->rlen - off, &hdr, &len);
		if (r < 0)
			ok = false;
		if (r <= 0)
			break;
		int fd = -1;
		if (hdr.has_fd) {
			if (c->in_fds.empty()) {
				ok = false;
				break;
			}
			fd = c->in_fds.front();
			c->in_fds.pop_front();
		}
		blob_attr *tb[VESK_ATTR_MAX];
		auto *body =
		        reinterpret_cast<blob_attr *>(const_cast<uint8_t *>(p) + VESK_MSG_HDRLEN);
		if (!vesk_proto_parse(body, len - VESK_MSG_HDRLEN, tb)) {
			if (fd >= 0)
				close(fd);
			ok = false;
			break;
		}
		// Handlers only queue output, so the buffer stays where it is.
		handle_message(c, hdr, tb, fd);
		off += len;
	}
	if (off && !c->dead) {
		memmove(c->rbuf.data(), c->rbuf.data() + off, c->rlen - off);
		c->rlen -= off;
		rx_trim(c);
	}
	return ok;
}

// Reads what is there; false when the connection ended or broke the protocol.
bool read_input(client *c)
{
	for (int rounds = 0; rounds < 16; rounds++) {
		if (c->rbuf.size() - c->rlen < read_chunk && !rx_grow(c))
			return rx_pause(c);
		int fds[VESK_SOCK_MAX_FDS];
		size_t nfds;
		bool truncated;
		size_t room = c->rbuf.size() - c->rlen;
		ssize_t n = vesk_sock_recv(c->sock.u.fd, c->rbuf.data() + c->rlen, room, fds, &nfds,
		                           &truncated);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno == EAGAIN || errno == EWOULDBLOCK;
		c->in_fds.insert(c->in_fds.end(), fds, fds + nfds);
		if (c->in_fds.size() > max_in_fds || truncated)
			return false;
		if (n == 0)
			return false;
		c->rlen += size_t(n);
		if (!process_input(c))
			return false;
		if (c->dead)
			return true;
		// A short read took all there was: another would only say EAGAIN.
		if (size_t(n) < room)
			return true;
	}
	return true;
}

void client_cb(sloop_fd *u, unsigned int events)
{
	client *c = container_of(u, client_sock, u)->c;
	if (c->dead)
		return;
	if (events & SLOOP_WRITE)
		flush(c);
	if (!c->dead && (events & (SLOOP_READ | SLOOP_ERROR_CB)) && !read_input(c))
		client_drop(c);
	flush_unflushed();
	update_poll(c);
}

void reap(sloop_timeout *)
{
	bus_reap();
}

} // namespace

void bus_reap()
{
	// Dropping a client removes its objects, which may drop others.
	while (!the_bus.dead.empty()) {
		client *c = the_bus.dead.back();
		the_bus.dead.pop_back();
		std::set<uint32_t> objs = c->objects;
		for (uint32_t id : objs)
			if (object *o = bus_object(id))
				object_remove(o);
		// Calls this client made are forgotten; calls it owed get an answer.
		for (auto it = the_bus.calls.begin(); it != the_bus.calls.end();) {
			auto [caller, seq, objid] = it->first;
			if (caller == c->id) {
				it = bus_call_erase(it);
			} else if (it->second.owner == c->id) {
				if (client *cl = bus_client(caller))
					client_status(cl, seq, objid, VESK_STATUS_NO_DATA);
				it = bus_call_erase(it);
			} else {
				++it;
			}
		}
		for (auto &m : c->out)
			if (m.fd >= 0)
				close(m.fd);
		for (int fd : c->in_fds)
			close(fd);
		close(c->sock.u.fd);
		delete c;
	}
}

namespace
{

std::string user_name(uid_t uid)
{
	if (passwd *pw = getpwuid(uid))
		return pw->pw_name;
	return std::to_string(uid);
}

} // namespace

std::map<call_key, call_rec>::iterator bus_call_erase(std::map<call_key, call_rec>::iterator it)
{
	const call_rec &rec = it->second;
	// A caller that was dropped is no longer listed, but its user is.
	auto it_client = the_bus.clients.find(std::get<0>(it->first));
	if (it_client != the_bus.clients.end()) {
		client *cl = it_client->second;
		if (cl->live_calls)
			cl->live_calls--;
		cl->inflight -= rec.bytes;
	}
	usage_of(rec.uid).inflight -= rec.bytes;
	return the_bus.calls.erase(it);
}

uint32_t bus_new_id()
{
	// Ids of clients and objects come from one space and are never 0.
	for (;;) {
		uint32_t id = ++the_bus.next_id;
		if (id && !the_bus.clients.count(id) && !the_bus.objects.count(id))
			return id;
	}
}

client *bus_client(uint32_t id)
{
	auto it = the_bus.clients.find(id);
	return it == the_bus.clients.end() || it->second->dead ? nullptr : it->second;
}

object *bus_object(uint32_t id)
{
	auto it = the_bus.objects.find(id);
	return it == the_bus.objects.end() ? nullptr : it->second;
}

void client_send(client *c, int type, uint16_t seq, uint32_t peer, const blob_attr *body, int fd)
{
	size_t blen = blob_raw_len(body);
	if (c->dead || c->out_bytes + VESK_MSG_HDRLEN + blen > max_out_bytes) {
		if (fd >= 0)
			close(fd);
		if (!c->dead) {
			syslog(LOG_WARNING, "Dropping client %08x: too much unread output", c->id);
			client_drop(c);
		}
		return;
	}
	size_t len = VESK_MSG_HDRLEN + blen;
	bool was_empty = c->out.empty();
	// A message without a descriptor joins the last queued one while that
	// is small: a descriptor travels on the first byte of its buffer.
	if (was_empty || fd >= 0 || c->out.back().data.size() + len > batch_bytes) {
		c->out.emplace_back();
		c->out.back().off = 0;
		c->out.back().fd = fd;
	}
	std::vector<uint8_t> &data = c->out.back().data;
	size_t at = data.size();
	data.resize(at + len);
	vesk_msghdr hdr = {VESK_PROTO_VERSION, uint8_t(type), fd >= 0, seq, peer};
	vesk_proto_write_hdr(data.data() + at, &hdr);
	memcpy(data.data() + at + VESK_MSG_HDRLEN, body, blen);
	c->out_bytes += len;
	// The queue goes out at the end of the pass (a queue that was not empty
	// waits for the socket to take more, or is listed already).
	if (was_empty) {
		if (unflushed.empty()) {
			flush_timer.cb = flush_timer_cb;
			sloop_timeout_set(&flush_timer, 0);
		}
		unflushed.push_back(c->id);
	}
}

void client_status(client *c, uint16_t seq, uint32_t peer, int status)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_put_u32(&b, VESK_ATTR_STATUS, uint32_t(status));
	blob_put_u32(&b, VESK_ATTR_OBJID, peer);
	client_send(c, VESK_MSG_STATUS, seq, peer, b.head, -1);
	blob_buf_free(&b);
}

void client_drop(client *c)
{
	if (c->dead)
		return;
	c->dead = true;
	sloop_fd_delete(&c->sock.u);
	the_bus.clients.erase(c->id);
	usage_of(c->uid).clients--;
	quota_rx_changed(c, c->rbuf.capacity(), 0);
	// Its descriptor goes with the reaping; accepting may succeed again.
	listener_resume();
	the_bus.dead.push_back(c);
	the_bus.reaper.cb = reap;
	sloop_timeout_set(&the_bus.reaper, 0);
}

client *client_new(int fd, uid_t uid, gid_t gid, pid_t pid)
{
	auto *c = new client();
	c->id = bus_new_id();
	c->sock.u.fd = fd;
	c->sock.u.cb = client_cb;
	c->sock.c = c;
	c->uid = uid;
	c->gid = gid;
	c->pid = pid;
	c->user = user_name(uid);
	c->dead = false;
	c->rlen = 0;
	c->rx_paused = false;
	c->out_bytes = 0;
	c->live_calls = 0;
	c->inflight = 0;
	the_bus.clients[c->id] = c;
	usage_of(uid).clients++;
	update_poll(c);
	blob_buf b{};
	blob_buf_init(&b, 0);
	client_send(c, VESK_MSG_HELLO, 0, c->id, b.head, -1);
	blob_buf_free(&b);
	return c;
}

void client_accept(int listen_fd)
{
	for (;;) {
		int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
			continue;
		if (fd < 0) {
			// The connection stays queued and the socket readable.
			if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
			    errno == ENOMEM)
				listener_pause();
			return;
		}
		// Rights come from the peer's credentials as the kernel saw them.
		ucred cred;
		socklen_t len = sizeof(cred);
		if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 ||
		    !quota_may_connect(cred.uid)) {
			close(fd);
			continue;
		}
		client_new(fd, cred.uid, cred.gid, cred.pid);
	}
}
