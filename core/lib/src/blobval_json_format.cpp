// blobval to JSON text.
#include <libsarn/blobval_json.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Output text in a malloc()ed buffer handed to the caller at the end.
struct text {
	char *p = nullptr;
	size_t len = 0, cap = 0;
	bool failed = false;

	~text()
	{
		free(p);
	}

	bool room(size_t n)
	{
		if (failed)
			return false;
		if (len + n + 1 <= cap)
			return true;
		size_t ncap = cap ? cap : 256;
		while (ncap < len + n + 1)
			ncap *= 2;
		auto q = static_cast<char *>(realloc(p, ncap));
		if (!q) {
			failed = true;
			return false;
		}
		p = q;
		cap = ncap;
		return true;
	}

	void put(const char *s, size_t n)
	{
		if (!room(n))
			return;
		memcpy(p + len, s, n);
		len += n;
	}

	void put(const char *s)
	{
		put(s, strlen(s));
	}

	void ch(char c)
	{
		if (!room(1))
			return;
		p[len++] = c;
	}

	char *release()
	{
		if (failed || !room(0))
			return nullptr;
		p[len] = '\0';
		char *r = p;
		p = nullptr;
		return r;
	}
};

void quote(text &out, const char *s, size_t n)
{
	static const char hex[] = "0123456789abcdef";
	out.ch('"');
	size_t run = 0; // bytes that need no escape, copied in one go
	for (size_t i = 0; i < n; i++) {
		auto c = static_cast<unsigned char>(s[i]);
		if (c >= 0x20 && c != '"' && c != '\\') {
			run++;
			continue;
		}
		out.put(s + i - run, run);
		run = 0;
		switch (c) {
		case '"':
			out.put("\\\"", 2);
			break;
		case '\\':
			out.put("\\\\", 2);
			break;
		case '\b':
			out.put("\\b", 2);
			break;
		case '\f':
			out.put("\\f", 2);
			break;
		case '\n':
			out.put("\\n", 2);
			break;
		case '\r':
			out.put("\\r", 2);
			break;
		case '\t':
			out.put("\\t", 2);
			break;
		default: {
			char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
			out.put(u, 6);
		}
		}
	}
	out.put(s + n - run, run);
	out.ch('"');
}

template <typename T> void number(text &out, T v)
{
	char tmp[32];
	auto r = std::to_chars(tmp, tmp + sizeof(tmp), v);
	out.put(tmp, size_t(r.ptr - tmp));
}

void real(text &out, double d)
{
	// JSON has no spelling for NaN or the infinities; null keeps the
	// document readable for every parser.
	if (!std::isfinite(d)) {
		out.put("null", 4);
		return;
	}
	char tmp[40];
	auto r = std::to_chars(tmp, tmp + sizeof(tmp), d);
	size_t n = size_t(r.ptr - tmp);
	// Shortest round-trip form; keep it a double when read back.
	if (!memchr(tmp, '.', n) && !memchr(tmp, 'e', n)) {
		tmp[n++] = '.';
		tmp[n++] = '0';
	}
	out.put(tmp, n);
}

void newline(text &out, int indent)
{
	out.ch('\n');
	for (int i = 0; i < indent; i++)
		out.ch('\t');
}

bool value(text &out, const blob_attr *attr, int depth, int indent);

bool members(text &out, const void *data, size_t len, bool object, int depth, int indent)
{
	if (depth >= BLOBVAL_JSON_MAX_DEPTH)
		return false;
	out.ch(object ? '{' : '[');
	bool first = true;
	const blob_attr *pos;
	size_t rem;
	blob_for_each_attr_len(pos, data, len, rem)
	{
		if (!blobval_check_attr(pos, object))
			continue;
		if (!first)
			out.ch(',');
		first = false;
		if (indent >= 0)
			newline(out, indent + 1);
		if (object) {
			quote(out, blobval_name(pos), blobval_namelen(pos));
			out.ch(':');
			if (indent >= 0)
				out.ch(' ');
		}
		if (!value(out, pos, depth + 1, indent >= 0 ? indent + 1 : -1))
			return false;
	}
	if (indent >= 0) {
		if (first)
			out.ch(' ');
		else
			newline(out, indent);
	}
	out.ch(object ? '}' : ']');
	return !out.failed;
}

bool value(text &out, const blob_attr *attr, int depth, int indent)
{
	auto data = static_cast<const char *>(blobval_data(attr));
	size_t len = blobval_len(attr);
	switch (blobval_type(attr)) {
	case BLOBVAL_TYPE_UNSPEC:
		out.put("null", 4);
		break;
	case BLOBVAL_TYPE_STRING:
		quote(out, data, len - 1);
		break;
	case BLOBVAL_TYPE_INT64:
		number(out, int64_t(blobval_get_u64(attr)));
		break;
	case BLOBVAL_TYPE_INT32:
		number(out, int32_t(blobval_get_u32(attr)));
		break;
	case BLOBVAL_TYPE_INT16:
		number(out, int16_t(blobval_get_u16(attr)));
		break;
	case BLOBVAL_TYPE_INT8:
		out.put(blobval_get_u8(attr) ? "true" : "false");
		break;
	case BLOBVAL_TYPE_DOUBLE:
		real(out, blobval_get_double(attr));
		break;
	case BLOBVAL_TYPE_TABLE:
	case BLOBVAL_TYPE_ARRAY:
		return members(out, data, len, blobval_type(attr) == BLOBVAL_TYPE_TABLE, depth,
		               indent);
	default:
		return false;
	}
	return !out.failed;
}

} // namespace

extern "C" char *blobval_json_format(const struct blob_attr *attr, bool as_members, int indent)
{
	if (!attr || blob_raw_len(attr) < BLOB_ATTR_HDRLEN)
		return nullptr;
	text out;
	bool ok;
	if (!blob_is_extended(attr)) {
		if (!as_members)
			return nullptr;
		ok = members(out, blob_data(attr), blob_len(attr), true, 0, indent);
	} else {
		if (!blobval_check_attr(attr, false))
			return nullptr;
		ok = value(out, attr, 0, indent);
	}
	return ok ? out.release() : nullptr;
}
