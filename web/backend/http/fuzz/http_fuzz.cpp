// Body parsers and percent-decoding over arbitrary bytes. The first byte
// picks how the rest is cut into chunks and which callback answers are
// given; the multipart parser must end healthy or with one error event.
#include "yuvohttp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

struct seen {
	uint8_t answers;
	int errors;
	bool after_error;
};

int on_event(void *priv, int event, const char *data, size_t len)
{
	auto s = static_cast<seen *>(priv);
	if (s->errors)
		s->after_error = true;
	if (event == LH_MP_ERROR) {
		if (!data || !len)
			__builtin_trap();
		s->errors++;
		s->after_error = false;
	}
	if (len && data) {
		volatile char c = data[0];
		c = data[len - 1];
		(void)c;
	}
	s->answers = uint8_t(s->answers >> 1 | s->answers << 7);
	return s->answers & 1;
}

int on_tuple(void *priv, int event, const char *data, size_t len)
{
	(void)event;
	return on_event(priv, event == LH_UD_ERROR ? LH_MP_ERROR : LH_MP_BODY_BEGIN, data, len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	uint8_t mode = data[0];
	auto body = reinterpret_cast<const char *>(data + 1);
	size_t len = size - 1;
	size_t step = (mode & 15) + 1;

	lh_mpart *mp = lh_mpart_new();
	seen s{mode, 0, false};
	lh_mpart_set_callback(mp, on_event, &s);
	lh_mpart_set_size_limit(mp, (mode & 16) ? 64 : 0);
	if (lh_mpart_parse_boundary(mp, "multipart/form-data; boundary=AaB03x") != 0)
		__builtin_trap();
	int healthy = 1;
	for (size_t i = 0; i < len && healthy; i += step)
		healthy = lh_mpart_parse(mp, body + i, len - i < step ? len - i : step);
	if (healthy)
		healthy = lh_mpart_parse(mp, nullptr, 0);
	// One error event per failure, none while healthy.
	if (s.errors != (healthy ? 0 : 1))
		__builtin_trap();
	if (lh_mpart_parse(mp, "x", 1) || s.errors != (healthy ? 1 : 2))
		__builtin_trap();
	lh_mpart_free(mp);

	lh_urldec *ud = lh_urldec_new();
	seen u{mode, 0, false};
	lh_urldec_set_callback(ud, on_tuple, &u);
	lh_urldec_set_size_limit(ud, (mode & 32) ? 16 : 0);
	for (size_t i = 0; i < len; i += step)
		lh_urldec_parse(ud, body + i, len - i < step ? len - i : step);
	lh_urldec_parse(ud, nullptr, 0);
	lh_urldec_free(ud);

	size_t n;
	// Length 0 means a NUL-terminated text to the coders.
	for (int flags = 0; len && flags < 16; flags += 5) {
		char *d = lh_urldecode(body, len, &n, flags);
		if (d && n > len)
			__builtin_trap();
		free(d);
		char *e = lh_urlencode(body, len, &n, flags & 7);
		if (e && n > 3 * len)
			__builtin_trap();
		free(e);
	}
	char *a = lh_header_attribute(body, len, (mode & 64) ? "boundary" : nullptr, &n);
	free(a);
	// A boundary taken from the bytes themselves.
	if (len < 200) {
		char ct[256] = "multipart/mixed; boundary=";
		memcpy(ct + 26, body, len);
		ct[26 + len] = '\0';
		lh_mpart *m2 = lh_mpart_new();
		if (lh_mpart_parse_boundary(m2, ct) == 0)
			lh_mpart_parse(m2, "--x\r\n\r\n", 7);
		lh_mpart_free(m2);
	}
	return 0;
}
