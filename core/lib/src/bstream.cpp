// The layer-independent half of buffered streams: the read and write
// buffer chains and the owner's notifications.
#include <libsarn/bstream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int read_buffer_len = 4096;
constexpr int write_buffer_len = 256;
constexpr int write_min_buffers = 2;

bstream_buf *buf_new(bstream_buf_list *l, int size)
{
	auto *b = static_cast<bstream_buf *>(malloc(sizeof(bstream_buf) + size_t(size)));
	if (!b)
		return nullptr;
	b->next = nullptr;
	b->data = b->tail = b->head;
	b->end = b->head + size;
	if (l->tail)
		l->tail->next = b;
	else
		l->head = b;
	l->tail = b;
	l->buffers++;
	return b;
}

void buf_list_free(bstream_buf_list *l)
{
	while (bstream_buf *b = l->head) {
		l->head = b->next;
		free(b);
	}
	l->tail = nullptr;
	l->buffers = 0;
	l->data_bytes = 0;
}

// An emptied head buffer is kept for reuse at the end of the chain while
// the chain holds no more than min_buffers, and freed otherwise.
void buf_recycle_head(bstream_buf_list *l)
{
	bstream_buf *b = l->head;
	l->head = b->next;
	if (!l->head)
		l->tail = nullptr;
	b->next = nullptr;
	if (l->buffers > l->min_buffers || b->end - b->head != l->buffer_len) {
		free(b);
		l->buffers--;
		return;
	}
	b->data = b->tail = b->head;
	if (l->tail)
		l->tail->next = b;
	else
		l->head = b;
	l->tail = b;
}

// Queued data fills a prefix of the chain; emptied buffers wait behind it.
// The next byte goes to the last buffer holding data, or to the first empty
// one behind it when that is full.
bstream_buf *fill_start(bstream_buf_list *l)
{
	bstream_buf *last_data = nullptr;
	for (bstream_buf *b = l->head; b; b = b->next)
		if (b->tail != b->data)
			last_data = b;
	if (!last_data)
		return l->head;
	if (last_data->tail != last_data->end)
		return last_data;
	return last_data->next;
}

// Appends to the write chain; false (nothing appended) at the limit or
// when memory runs out.
bool write_queue(bstream *s, const char *data, int len)
{
	bstream_buf_list *l = &s->w;
	int room = 0;
	for (bstream_buf *b = fill_start(l); b; b = b->next)
		room += int(b->end - b->tail);
	int need = len > room ? len - room : 0;
	if (need && !buf_new(l, std::max(need, l->buffer_len)))
		return false;
	for (bstream_buf *b = fill_start(l); len > 0 && b; b = b->next) {
		int n = std::min(len, int(b->end - b->tail));
		memcpy(b->tail, data, size_t(n));
		b->tail += n;
		data += n;
		len -= n;
		l->data_bytes += n;
	}
	return true;
}

// Sends queued data; true when the chain is empty afterwards.
bool write_flush(bstream *s)
{
	bstream_buf_list *l = &s->w;
	while (l->data_bytes > 0 && !s->write_error) {
		bstream_buf *b = l->head;
		if (b->data == b->tail) {
			buf_recycle_head(l);
			continue;
		}
		int n = s->ops->write(s, b->data, int(b->tail - b->data));
		if (n < 0) {
			s->write_error = true;
			break;
		}
		if (n == 0)
			break;
		b->data += n;
		l->data_bytes -= n;
		s->written += n;
		if (b->data == b->tail)
			buf_recycle_head(l);
	}
	return l->data_bytes == 0;
}

} // namespace

extern "C" void bstream_init(struct bstream *s, const struct bstream_ops *ops)
{
	memset(s, 0, sizeof(*s));
	s->ops = ops;
	s->r.buffer_len = read_buffer_len;
	s->r.min_buffers = 1;
	s->r.max_buffers = 1;
	s->w.buffer_len = write_buffer_len;
	s->w.min_buffers = write_min_buffers;
}

extern "C" int bstream_write(struct bstream *s, const void *data, int len)
{
	if (s->write_error || len < 0)
		return -1;
	if (len == 0)
		return 0;
	// With a limit, a write that the queue could not hold whole is refused
	// before anything is sent, so the caller may retry it as it is.
	if (s->w.max_buffers && s->w.data_bytes + len > s->w.max_buffers * s->w.buffer_len)
		return -1;
	const char *p = static_cast<const char *>(data);
	int left = len;
	if (s->w.data_bytes == 0) {
		int n = s->ops->write(s, p, left);
		if (n < 0) {
			s->write_error = true;
			// The layer reports the failure through notify_state.
			s->ops->want_write(s, true);
			return -1;
		}
		s->written += n;
		p += n;
		left -= n;
	}
	if (left > 0 && !write_queue(s, p, left))
		return -1;
	// Armed also when all went out at once: notify_write follows from the loop.
	s->ops->want_write(s, true);
	return len;
}

extern "C" int bstream_vprintf(struct bstream *s, const char *format, va_list ap)
{
	char small[256];
	va_list copy;
	va_copy(copy, ap);
	int len = vsnprintf(small, sizeof(small), format, copy);
	va_end(copy);
	if (len < 0)
		return -1;
	if (size_t(len) < sizeof(small))
		return bstream_write(s, small, len);
	char *big = static_cast<char *>(malloc(size_t(len) + 1));
	if (!big)
		return -1;
	vsnprintf(big, size_t(len) + 1, format, ap);
	int ret = bstream_write(s, big, len);
	free(big);
	return ret;
}

extern "C" int bstream_printf(struct bstream *s, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	int ret = bstream_vprintf(s, format, ap);
	va_end(ap);
	return ret;
}

extern "C" int bstream_write_pending(struct bstream *s)
{
	write_flush(s);
	return s->w.data_bytes;
}

extern "C" void bstream_flush_write(struct bstream *s)
{
	if (!write_flush(s) && !s->write_error)
		return;
	s->ops->want_write(s, false);
	if (s->write_error) {
		bstream_notify_state(s);
		return;
	}
	int n = s->written;
	s->written = 0;
	if (s->notify_write)
		s->notify_write(s, n);
}

extern "C" char *bstream_get_read_buf(struct bstream *s, int *len)
{
	bstream_buf *b = s->r.head;
	if (!b || b->data == b->tail) {
		if (len)
			*len = 0;
		return nullptr;
	}
	if (len)
		*len = int(b->tail - b->data);
	return b->data;
}

extern "C" void bstream_consume(struct bstream *s, int len)
{
	bstream_buf_list *l = &s->r;
	while (len > 0 && l->head) {
		bstream_buf *b = l->head;
		int n = std::min(len, int(b->tail - b->data));
		b->data += n;
		l->data_bytes -= n;
		len -= n;
		if (b->data != b->tail)
			break;
		if (b->next) {
			l->head = b->next;
			free(b);
			l->buffers--;
		} else {
			b->data = b->tail = b->head;
			break;
		}
	}
	if (s->read_blocked) {
		s->read_blocked = false;
		s->ops->read_blocked(s, false);
	}
}

extern "C" char *bstream_reserve_read(struct bstream *s, int *len)
{
	bstream_buf_list *l = &s->r;
	bstream_buf *b = l->tail;
	if (b && b->data == b->tail)
		b->data = b->tail = b->head;
	if (b && b->tail == b->end && b->data != b->head && b == l->head) {
		// Move the unread rest to the front to make room.
		size_t n = size_t(b->tail - b->data);
		memmove(b->head, b->data, n);
		b->data = b->head;
		b->tail = b->head + n;
	}
	if ((!b || b->tail == b->end) && (!l->max_buffers || l->buffers < l->max_buffers))
		b = buf_new(l, l->buffer_len);
	if (!b || b->tail == b->end) {
		*len = 0;
		return nullptr;
	}
	*len = int(b->end - b->tail);
	return b->tail;
}

extern "C" void bstream_fill_read(struct bstream *s, int len)
{
	bstream_buf *b = s->r.tail;
	b->tail += len;
	s->r.data_bytes += len;
	int room;
	if (!bstream_reserve_read(s, &room) && !s->read_blocked) {
		s->read_blocked = true;
		s->ops->read_blocked(s, true);
	}
}

extern "C" void bstream_notify_state(struct bstream *s)
{
	if (s->state_notified)
		return;
	s->state_notified = true;
	if (s->notify_state)
		s->notify_state(s);
}

extern "C" void bstream_free(struct bstream *s)
{
	if (s->freed)
		*s->freed = true;
	if (s->ops && s->ops->free)
		s->ops->free(s);
	buf_list_free(&s->r);
	buf_list_free(&s->w);
	s->freed = nullptr;
}
