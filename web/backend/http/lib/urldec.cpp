// Incremental parser of URL-encoded bodies: tuples name=value separated
// by "&", delivered whole (buffered) or piece by piece (streamed) as the
// callback chooses at the start of each tuple. Values are not decoded.
#include "error_text.hpp"

namespace
{

enum state { START_NAME, NAME, START_VALUE, VALUE, END, FAILED };

const char *const state_names[] = {
        "start of tuple name", "reading tuple name", "start of tuple value",
        "reading tuple value", "end of body",        "parser error state",
};

} // namespace

struct lh_urldec {
	lh_callback cb;
	void *priv;
	size_t limit;
	state st;
	bool buffered, has_eq;
	unsigned long offset;
	lh::buffer name, value;
};

namespace
{

int call(lh_urldec *p, int ev, const char *d, size_t n)
{
	return p->cb ? p->cb(p->priv, ev, d, n) : 1;
}

int fail(lh_urldec *p, unsigned long off, const char *msg, int c = 0)
{
	const char *where = state_names[p->st];
	p->st = FAILED;
	return lh::deliver_error(p->cb, p->priv, LH_UD_ERROR, where, off, msg, c, 0);
}

int oom(lh_urldec *p)
{
	p->st = FAILED;
	call(p, LH_UD_ERROR, "Out of memory", 13);
	return 0;
}

// End of a buffered tuple: its name and value, one call each.
int finish_tuple(lh_urldec *p)
{
	if (p->buffered && (p->name.len || p->has_eq)) {
		if (call(p, LH_UD_NAME, p->name.data ? p->name.data : "", p->name.len) < 0 ||
		    call(p, LH_UD_VALUE, p->value.data ? p->value.data : "", p->value.len) < 0)
			return p->st = FAILED, -1;
	}
	p->name.len = p->value.len = 0;
	p->has_eq = false;
	return 0;
}

// A run of name or value bytes: buffered within the limit, or streamed.
int take(lh_urldec *p, bool value, const char *d, size_t n, unsigned long off)
{
	if (!n)
		return 1;
	if (!p->buffered)
		return call(p, value ? LH_UD_VALUE : LH_UD_NAME, d, n) < 0 ? (p->st = FAILED, -1)
		                                                           : 1;
	lh::buffer &b = value ? p->value : p->name;
	if (p->limit && b.len + n > p->limit)
		return fail(p, off + (p->limit - b.len),
		            value ? "the value exceeds the maximum allowed size"
		                  : "the key exceeds the maximum allowed size");
	return lh::buf_add(b, d, n) ? 1 : oom(p);
}

} // namespace

extern "C" YUVOHTTP_API lh_urldec *lh_urldec_new(void)
{
	return static_cast<lh_urldec *>(calloc(1, sizeof(lh_urldec)));
}

extern "C" YUVOHTTP_API void lh_urldec_set_callback(lh_urldec *p, lh_callback cb, void *priv)
{
	p->cb = cb;
	p->priv = priv;
}

extern "C" YUVOHTTP_API void lh_urldec_set_size_limit(lh_urldec *p, size_t limit)
{
	p->limit = limit;
}

extern "C" YUVOHTTP_API int lh_urldec_parse(lh_urldec *p, const char *data, size_t len)
{
	if (p->st == FAILED)
		return fail(p, p->offset, "parser is in unrecoverable error state");
	if (!data) {
		if (p->st == END)
			return fail(p, p->offset, "expected EOF, but got trailing junk");
		if (p->st != START_NAME && finish_tuple(p) < 0)
			return 0;
		p->st = END;
		return call(p, LH_UD_EOF, nullptr, 0) < 0 ? (p->st = FAILED, 0) : 1;
	}
	if (p->st == END) {
		if (len == 0)
			return 1;
		return fail(p, p->offset, "expected EOF, but got trailing junk", data[0]);
	}
	size_t run = 0; // start of the pending run of name or value bytes
	for (size_t i = 0; i < len; i++) {
		char c = data[i];
		unsigned long off = p->offset + i;
		if (p->st == START_NAME) {
			int r = call(p, LH_UD_TUPLE, nullptr, 0);
			if (r < 0)
				return p->st = FAILED, 0;
			p->buffered = r > 0;
			p->st = NAME;
			run = i;
		}
		if (c == '&') {
			int r = take(p, p->st >= START_VALUE, data + run, i - run, p->offset + run);
			if (r <= 0 || finish_tuple(p) < 0)
				return 0;
			p->st = START_NAME;
			continue;
		}
		if (c == '=' && p->st == NAME) {
			if (take(p, false, data + run, i - run, p->offset + run) <= 0)
				return 0;
			p->has_eq = true;
			p->st = START_VALUE;
			run = i + 1;
			continue;
		}
		if (p->st == START_VALUE)
			p->st = VALUE;
		(void)off;
	}
	if ((p->st == NAME || p->st == VALUE || p->st == START_VALUE) &&
	    take(p, p->st != NAME, data + run, len - run, p->offset + run) <= 0)
		return 0;
	p->offset += len;
	return 1;
}

extern "C" YUVOHTTP_API void lh_urldec_free(lh_urldec *p)
{
	if (!p)
		return;
	lh::buf_free(p->name);
	lh::buf_free(p->value);
	free(p);
}
