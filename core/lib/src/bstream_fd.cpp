// The descriptor layer of buffered streams, driven by the event loop.
#include <libsarn/bstream.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

bstream_fd *fd_of(bstream *s)
{
	return container_of(s, bstream_fd, stream);
}

void update_poll(bstream_fd *sf, bool want_write)
{
	bstream *s = &sf->stream;
	unsigned int flags = 0;
	if (!s->read_blocked && !s->eof)
		flags |= SLOOP_READ;
	// A write error is reported from the loop's next round.
	if (want_write || s->write_error)
		flags |= SLOOP_WRITE;
	if (s->state_notified && s->write_error)
		flags = 0;
	if (flags)
		flags |= SLOOP_ERROR_CB;
	if (flags != (sf->fd.registered ? sf->fd.flags : 0u))
		sloop_fd_add(&sf->fd, flags);
}

int fd_write(bstream *s, const char *buf, int len)
{
	int fd = fd_of(s)->fd.fd;
	for (;;) {
		// MSG_NOSIGNAL: a closed peer is a write error, not SIGPIPE.
		ssize_t n = send(fd, buf, size_t(len), MSG_NOSIGNAL | MSG_DONTWAIT);
		if (n < 0 && errno == ENOTSOCK)
			n = write(fd, buf, size_t(len));
		if (n >= 0)
			return int(n);
		if (errno == EINTR)
			continue;
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			return 0;
		return -1;
	}
}

void fd_want_write(bstream *s, bool on)
{
	update_poll(fd_of(s), on);
}

void fd_read_blocked(bstream *s, bool blocked)
{
	bstream_fd *sf = fd_of(s);
	update_poll(sf, sf->fd.registered && (sf->fd.flags & SLOOP_WRITE));
}

void fd_free(bstream *s)
{
	sloop_fd_delete(&fd_of(s)->fd);
}

const bstream_ops fd_ops = {
        fd_write,
        fd_want_write,
        fd_read_blocked,
        fd_free,
};

// Reads until the descriptor runs dry, the read side fills or the end.
int read_some(bstream_fd *sf)
{
	bstream *s = &sf->stream;
	int total = 0;
	while (!s->eof && !s->read_blocked) {
		int room;
		char *p = bstream_reserve_read(s, &room);
		if (!p)
			break;
		ssize_t n = read(sf->fd.fd, p, size_t(room));
		if (n > 0) {
			bstream_fill_read(s, int(n));
			total += int(n);
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			break;
		s->eof = true; // end of file, or a read error
	}
	return total;
}

void fd_cb(sloop_fd *u, unsigned int events)
{
	bstream_fd *sf = container_of(u, bstream_fd, fd);
	bstream *s = &sf->stream;
	bool freed = false;
	s->freed = &freed;

	if (events & (SLOOP_READ | SLOOP_ERROR_CB)) {
		int n = read_some(sf);
		if (n > 0 && s->notify_read) {
			s->notify_read(s, n);
			if (freed)
				return;
		}
	}
	if (events & (SLOOP_WRITE | SLOOP_ERROR_CB)) {
		if ((events & SLOOP_ERROR_CB) && s->w.data_bytes)
			s->write_error = true;
		bstream_flush_write(s);
		if (freed)
			return;
	}
	s->freed = nullptr;
	if (u->error) {
		u->error = false;
		if (!s->eof && !(events & SLOOP_READ))
			s->eof = true;
	}
	if (s->eof || s->write_error) {
		// After the peer's end, queued data still goes out.
		if (s->write_error || !s->w.data_bytes)
			sloop_fd_delete(u);
		else
			update_poll(sf, true);
		bstream_notify_state(s);
		return;
	}
	update_poll(sf, u->registered && (u->flags & SLOOP_WRITE));
}

} // namespace

extern "C" void bstream_fd_init(struct bstream_fd *sf, int fd)
{
	bstream_init(&sf->stream, &fd_ops);
	sf->fd = sloop_fd{};
	sf->fd.fd = fd;
	sf->fd.cb = fd_cb;
	update_poll(sf, false);
}
