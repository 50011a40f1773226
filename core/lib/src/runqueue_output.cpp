// A child's output, read from the loop and passed on line by line; a line
// never grows past RUNQUEUE_LINE_MAX bytes.
#include <libsarn/runqueue.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

void emit(runqueue_output *o, bool cut)
{
	o->buf[o->len] = 0;
	if (o->line)
		o->line(o, o->buf, o->len);
	o->len = 0;
	o->cut = cut;
}

void feed(runqueue_output *o, const char *p, size_t n)
{
	while (n > 0) {
		const char *nl = static_cast<const char *>(memchr(p, '\n', n));
		size_t seg = nl ? size_t(nl - p) : n;
		n -= seg;
		while (seg > 0) {
			size_t take = RUNQUEUE_LINE_MAX - o->len;
			if (take > seg)
				take = seg;
			memcpy(o->buf + o->len, p, take);
			o->len += take;
			o->cut = false;
			p += take;
			seg -= take;
			if (o->len == RUNQUEUE_LINE_MAX)
				emit(o, true);
		}
		if (!nl)
			break;
		// the newline right after a cut piece ends that piece, no empty line
		if (o->len || !o->cut)
			emit(o, false);
		o->cut = false;
		p++;
		n--;
	}
}

void finish(runqueue_output *o, bool report)
{
	if (o->len)
		emit(o, false);
	sloop_fd_delete(&o->fd);
	if (o->fd.fd >= 0)
		close(o->fd.fd);
	o->fd.fd = -1;
	if (report && o->closed)
		o->closed(o);
}

// Reads until the pipe is empty; true when it ended (and was finished).
bool drain(runqueue_output *o, bool report)
{
	char chunk[4096];
	for (;;) {
		ssize_t n = read(o->fd.fd, chunk, sizeof(chunk));
		if (n > 0) {
			feed(o, chunk, size_t(n));
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return false;
		finish(o, report);
		return true;
	}
}

void output_cb(sloop_fd *u, unsigned int)
{
	drain(container_of(u, runqueue_output, fd), true);
}

} // namespace

extern "C" int runqueue_output_open(struct runqueue_output *o)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0)
		return -errno;
	o->fd = sloop_fd{};
	o->fd.fd = p[0];
	o->fd.cb = output_cb;
	o->len = 0;
	o->cut = false;
	if (int err = sloop_fd_add(&o->fd, SLOOP_READ)) {
		close(p[0]);
		close(p[1]);
		o->fd.fd = -1;
		return err;
	}
	return p[1];
}

extern "C" void runqueue_output_read(struct runqueue_output *o)
{
	if (o->fd.registered)
		drain(o, true);
}

extern "C" void runqueue_output_close(struct runqueue_output *o)
{
	if (!o->fd.registered) {
		if (o->fd.fd >= 0 && o->fd.cb == output_cb)
			finish(o, false);
		return;
	}
	if (!drain(o, false))
		finish(o, false);
}
