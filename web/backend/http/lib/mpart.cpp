// Incremental parser of multipart bodies. The body opens with "--" and
// the boundary; each part has header lines, an empty line and data up to
// CR LF "--" boundary; the final boundary is followed by "--".
#include "error_text.hpp"

#include <strings.h>

namespace
{

enum state {
	BODY_START,
	BOUNDARY_START,
	HEADER_NAME_START,
	HEADER_NAME,
	HEADER_NAME_END,
	HEADER_VALUE_START,
	HEADER_VALUE,
	HEADER_VALUE_END,
	DATA_START,
	DATA,
	PART_BOUNDARY_START,
	PART_BOUNDARY,
	PART_BOUNDARY_END,
	PART_DATA_END,
	FINAL_PART_END,
	BODY_END,
	FAILED,
};

const char *const state_names[] = {
        "start of multipart body",   "start of boundary",        "start of header name",
        "reading header name",       "finding header name end",  "start of header value",
        "reading header value",      "finding header value end", "start of part data",
        "reading part data",         "start of part boundary",   "reading part boundary",
        "finding part boundary end", "end of part data",         "end of final part",
        "end of multipart body",     "parser error state",
};

} // namespace

struct lh_mpart {
	lh_callback cb;
	void *priv;
	size_t limit;
	state st;
	bool begun, headers_wanted, buffered, have_header, final_crlf, eof;
	// "\r\n--" and the boundary; the body's first delimiter lacks the CR LF.
	char *delim;
	size_t delim_len, match;
	unsigned long offset;
	lh::buffer name, value, data;
};

namespace
{

int call(lh_mpart *p, int ev, const char *d, size_t n)
{
	int r = p->cb ? p->cb(p->priv, ev, d, n) : 1;
	if (r < 0)
		p->st = FAILED;
	return r;
}

int fail(lh_mpart *p, unsigned long off, const char *fmt, int c = 0, char expected = 0)
{
	const char *where = state_names[p->st];
	p->st = FAILED;
	return lh::deliver_error(p->cb, p->priv, LH_MP_ERROR, where, off, fmt, c, expected);
}

int oom(lh_mpart *p)
{
	p->st = FAILED;
	if (p->cb)
		p->cb(p->priv, LH_MP_ERROR, "Out of memory", 13);
	return 0;
}

// The pending header, reported once it is known to have no further
// continuation line.
int flush_header(lh_mpart *p)
{
	if (!p->have_header)
		return 1;
	p->have_header = false;
	if (p->headers_wanted) {
		if (call(p, LH_MP_HEADER_NAME, p->name.data, p->name.len) < 0 ||
		    call(p, LH_MP_HEADER_VALUE, p->value.data ? p->value.data : "", p->value.len) <
		            0)
			return 0;
	}
	p->name.len = p->value.len = 0;
	return 1;
}

int add_limited(lh_mpart *p, lh::buffer &b, const char *s, size_t n, unsigned long off,
                const char *too_big)
{
	if (p->limit && b.len + n > p->limit)
		return fail(p, off + (p->limit - b.len), too_big);
	return lh::buf_add(b, s, n) ? 1 : oom(p);
}

// Part data: streamed at once, or collected within the limit.
int data(lh_mpart *p, const char *s, size_t n, unsigned long off)
{
	if (!n)
		return 1;
	if (!p->buffered)
		return call(p, LH_MP_PART_DATA, s, n) >= 0;
	return add_limited(p, p->data, s, n, off, "the value exceeds the maximum allow size");
}

// Data held back while a delimiter seemed to begin; any error is one of
// the part data.
int held_data(lh_mpart *p, const char *s, size_t n, unsigned long off)
{
	state st = p->st;
	p->st = DATA;
	if (!data(p, s, n, off))
		return 0;
	p->st = st;
	return 1;
}

int part_init(lh_mpart *p)
{
	int r = call(p, LH_MP_PART_INIT, nullptr, 0);
	if (r < 0)
		return 0;
	p->headers_wanted = r > 0;
	p->have_header = false;
	p->name.len = p->value.len = p->data.len = 0;
	p->st = HEADER_NAME_START;
	return 1;
}

int part_end(lh_mpart *p)
{
	if (p->buffered && p->data.len && call(p, LH_MP_PART_DATA, p->data.data, p->data.len) < 0)
		return 0;
	p->data.len = 0;
	return call(p, LH_MP_PART_END, nullptr, 0) >= 0;
}

int expect(lh_mpart *p, char c, char want, unsigned long off, state next)
{
	if (c != want) {
		if (want == '\r')
			return fail(p, off, "expected '\\r' but got '%s'", (unsigned char)c);
		if (want == '\n')
			return fail(p, off, "expected '\\n' but got '%s'", (unsigned char)c);
		if (want == '-')
			return fail(p, off, "expected '-' but got '%s'", (unsigned char)c);
		return fail(p, off, "expected '%c' but got '%s'", (unsigned char)c, want);
	}
	p->st = next;
	return 1;
}

// One byte; data bytes are handled in runs by the caller.
int step(lh_mpart *p, char c, unsigned long off)
{
	switch (p->st) {
	case BODY_START:
		// The first delimiter: "--" and the boundary, without CR LF.
		if (c != p->delim[2 + p->match])
			return expect(p, c, p->delim[2 + p->match], off, BODY_START);
		if (++p->match == p->delim_len - 2) {
			p->match = 0;
			p->st = BOUNDARY_START;
		}
		return 1;
	case BOUNDARY_START:
		if (!p->final_crlf)
			return p->final_crlf = true, expect(p, c, '\r', off, BOUNDARY_START);
		p->final_crlf = false;
		if (!expect(p, c, '\n', off, BOUNDARY_START))
			return 0;
		return part_init(p);
	case HEADER_NAME_START:
		if (c == '\r') {
			if (!flush_header(p))
				return 0;
			p->st = DATA_START;
			return 1;
		}
		if (c == ' ' || c == '\t') {
			if (!p->have_header)
				return fail(p, off,
				            "found header continuation line without preceeding "
				            "header name");
			p->st = HEADER_VALUE_START;
			return add_limited(p, p->value, " ", p->value.len ? 1 : 0, off,
			                   "the value exceeds the maximum allowed size");
		}
		if (!flush_header(p))
			return 0;
		p->st = HEADER_NAME;
		[[fallthrough]];
	case HEADER_NAME:
		if (c == ':') {
			p->have_header = true;
			p->st = HEADER_VALUE_START;
			return 1;
		}
		if (c == ' ' || c == '\t') {
			p->st = HEADER_NAME_END;
			return 1;
		}
		if (c == '\r' || c == '\n')
			return expect(p, c, ':', off, HEADER_NAME);
		return add_limited(p, p->name, &c, 1, off,
		                   "the name exceeds the maximum allowed size");
	case HEADER_NAME_END:
		if (c == ' ' || c == '\t')
			return 1;
		if (c != ':')
			return expect(p, c, ':', off, HEADER_NAME_END);
		p->have_header = true;
		p->st = HEADER_VALUE_START;
		return 1;
	case HEADER_VALUE_START:
		if (c == ' ' || c == '\t')
			return 1;
		p->st = HEADER_VALUE;
		[[fallthrough]];
	case HEADER_VALUE:
		if (c == '\r') {
			p->st = HEADER_VALUE_END;
			return 1;
		}
		return add_limited(p, p->value, &c, 1, off,
		                   "the value exceeds the maximum allowed size");
	case HEADER_VALUE_END:
		return expect(p, c, '\n', off, HEADER_NAME_START);
	case DATA_START: {
		if (!expect(p, c, '\n', off, DATA))
			return 0;
		int r = call(p, LH_MP_PART_BEGIN, nullptr, 0);
		if (r < 0)
			return 0;
		p->buffered = r > 0;
		p->match = 0;
		return 1;
	}
	case PART_BOUNDARY_END:
		if (c == '\r') {
			p->st = PART_DATA_END;
			return 1;
		}
		if (c == '-') {
			p->st = FINAL_PART_END;
			return 1;
		}
		return fail(p, off, "expected '-' or '\\r' but got '%s'", (unsigned char)c);
	case PART_DATA_END:
		if (!expect(p, c, '\n', off, PART_DATA_END))
			return 0;
		return part_end(p) && part_init(p);
	case FINAL_PART_END:
		if (!expect(p, c, '-', off, BODY_END))
			return 0;
		if (!part_end(p) || call(p, LH_MP_BODY_END, nullptr, 0) < 0)
			return 0;
		p->match = 0;
		return 1;
	case BODY_END:
		// One CR LF may follow the final boundary.
		if (p->match == 0 && c == '\r')
			return p->match = 1, 1;
		if (p->match == 1 && c == '\n')
			return p->match = 2, 1;
		return fail(p, off, "expected EOF, but got trailing junk");
	default:
		return fail(p, off, "parser is in unrecoverable error state");
	}
}

bool in_data(state s)
{
	return s == DATA || s == PART_BOUNDARY_START || s == PART_BOUNDARY;
}

state match_state(size_t match)
{
	return match == 0 ? DATA : match < 4 ? PART_BOUNDARY_START : PART_BOUNDARY;
}

int cut_short(lh_mpart *p)
{
	unsigned long off = p->offset;
	switch (p->st) {
	case BODY_START:
		if (p->delim[2 + p->match] == '-')
			return fail(p, off, "expected '-' but got '%s'", -1);
		return fail(p, off, "expected '%c' but got '%s'", -1, p->delim[2 + p->match]);
	case BOUNDARY_START:
		return fail(p, off,
		            p->final_crlf ? "expected '\\n' but got '%s'"
		                          : "expected '\\r' but got '%s'",
		            -1);
	case HEADER_NAME:
	case HEADER_NAME_END:
		return fail(p, off, "expected '%c' but got '%s'", -1, ':');
	case DATA_START:
	case HEADER_VALUE_END:
	case PART_DATA_END:
	case BODY_END:
		return fail(p, off, "expected '\\n' but got '%s'", -1);
	case PART_BOUNDARY_END:
		return fail(p, off, "expected '-' or '\\r' but got '%s'", -1);
	case FINAL_PART_END:
		return fail(p, off, "expected '-' but got '%s'", -1);
	default:
		return fail(p, off, "expected '\\r' but got '%s'", -1);
	}
}

} // namespace

extern "C" YUVOHTTP_API lh_mpart *lh_mpart_new(void)
{
	return static_cast<lh_mpart *>(calloc(1, sizeof(lh_mpart)));
}

extern "C" YUVOHTTP_API void lh_mpart_set_callback(lh_mpart *p, lh_callback cb, void *priv)
{
	p->cb = cb;
	p->priv = priv;
}

extern "C" YUVOHTTP_API void lh_mpart_set_size_limit(lh_mpart *p, size_t limit)
{
	p->limit = limit;
}

extern "C" YUVOHTTP_API int lh_mpart_parse_boundary(lh_mpart *p, const char *content_type)
{
	if (!content_type || strncasecmp(content_type, "multipart/", 10))
		return -1;
	size_t blen;
	char *b = lh_header_attribute(content_type, strlen(content_type), "boundary", &blen);
	// A boundary is 1 to 70 characters (RFC 2046).
	if (!b || blen == 0 || blen > 70 || memchr(b, '\0', blen)) {
		free(b);
		return -1;
	}
	char *d = static_cast<char *>(malloc(blen + 5));
	if (!d) {
		free(b);
		return -1;
	}
	memcpy(d, "\r\n--", 4);
	memcpy(d + 4, b, blen + 1);
	free(b);
	free(p->delim);
	p->delim = d;
	p->delim_len = blen + 4;
	return 0;
}

extern "C" YUVOHTTP_API int lh_mpart_parse(lh_mpart *p, const char *s, size_t len)
{
	if (p->st == FAILED)
		return fail(p, p->offset, "parser is in unrecoverable error state");
	if (!p->delim)
		return fail(p, p->offset, "Invalid boundary value");
	if (!p->begun) {
		p->begun = true;
		if (call(p, LH_MP_BODY_BEGIN, nullptr, 0) < 0)
			return 0;
	}
	if (!s) {
		if (p->st == BODY_END && p->match != 1 && !p->eof) {
			p->eof = true;
			return call(p, LH_MP_EOF, nullptr, 0) >= 0;
		}
		if (p->eof)
			return fail(p, p->offset, "expected EOF, but got trailing junk");
		// Cut short: the byte wanted here never came.
		return cut_short(p);
	}
	if (p->eof && len)
		return fail(p, p->offset, "expected EOF, but got trailing junk");
	// Data bytes are handed on in runs: a delimiter that may be starting
	// holds the run back only until it is known to be data after all.
	size_t run = 0;             // start of pending data bytes in this chunk
	size_t mstart = size_t(-1); // where the match began in this chunk
	for (size_t i = 0; i < len; i++) {
		unsigned long off = p->offset + i;
		if (in_data(p->st)) {
			char c = s[i];
			if (c == p->delim[p->match]) {
				if (p->match == 0)
					mstart = i;
				if (++p->match == p->delim_len) {
					if (mstart != size_t(-1) &&
					    !held_data(p, s + run, mstart - run, p->offset + run))
						return 0;
					p->match = 0;
					mstart = size_t(-1);
					p->st = PART_BOUNDARY_END;
					run = i + 1;
				} else {
					p->st = match_state(p->match);
				}
				continue;
			}
			if (p->match) {
				// The bytes taken for a delimiter were data after all:
				// still in this chunk's run, or, when the match began in
				// an earlier chunk, known only as the delimiter's start.
				size_t m = p->match;
				p->match = 0;
				p->st = DATA;
				if (mstart == size_t(-1)) {
					// All of this chunk so far was part of it.
					if (!data(p, p->delim, m, off - m))
						return 0;
					run = i;
				}
				mstart = size_t(-1);
				i--; // this byte may open a delimiter itself
			}
			continue;
		}
		if (!step(p, s[i], off))
			return 0;
		run = i + 1;
	}
	if (in_data(p->st)) {
		size_t end = p->match ? mstart : len;
		if (end != size_t(-1) && !held_data(p, s + run, end - run, p->offset + run))
			return 0;
	}
	p->offset += len;
	return 1;
}

extern "C" YUVOHTTP_API void lh_mpart_free(lh_mpart *p)
{
	if (!p)
		return;
	free(p->delim);
	lh::buf_free(p->name);
	lh::buf_free(p->value);
	lh::buf_free(p->data);
	free(p);
}
