// JSON (json-c objects or text) into blobval.
#include <libsarn/blobval_json.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <json-c/json.h>
#include <unistd.h>

namespace
{

int add_value(blob_buf *buf, const char *name, json_object *obj, int depth);

int add_members(blob_buf *buf, json_object *obj, int depth)
{
	json_object_object_foreach(obj, key, val)
	{
		// A table member needs a name: receivers pass over unnamed ones.
		if (!*key)
			continue;
		int err = add_value(buf, key, val, depth);
		if (err)
			return err;
	}
	return 0;
}

int add_elements(blob_buf *buf, json_object *obj, int depth)
{
	size_t n = json_object_array_length(obj);
	for (size_t i = 0; i < n; i++) {
		int err = add_value(buf, nullptr, json_object_array_get_idx(obj, i), depth);
		if (err)
			return err;
	}
	return 0;
}

int add_nested(blob_buf *buf, const char *name, json_object *obj, bool array, int depth)
{
	if (depth >= BLOBVAL_JSON_MAX_DEPTH)
		return -EINVAL;
	void *c = blobval_open_nested(buf, name, array);
	if (!c)
		return -ENOMEM;
	int err = array ? add_elements(buf, obj, depth + 1) : add_members(buf, obj, depth + 1);
	// Close even after a failure, so that the buffer stays well framed.
	blob_nest_end(buf, c);
	return err;
}

int add_int(blob_buf *buf, const char *name, json_object *obj)
{
	int64_t v = json_object_get_int64(obj);
	if (v == INT64_MAX) {
		// json-c keeps integers above the int64 range as unsigned; the
		// nearest value the message format can carry is a double.
		uint64_t u = json_object_get_uint64(obj);
		if (u > uint64_t(INT64_MAX))
			return blobval_add_double(buf, name, double(u));
	}
	if (v >= INT32_MIN && v <= INT32_MAX)
		return blobval_add_u32(buf, name, uint32_t(int32_t(v)));
	return blobval_add_u64(buf, name, uint64_t(v));
}

int add_value(blob_buf *buf, const char *name, json_object *obj, int depth)
{
	switch (json_object_get_type(obj)) {
	case json_type_null:
		return blobval_add_field(buf, BLOBVAL_TYPE_UNSPEC, name, nullptr, 0);
	case json_type_boolean:
		return blobval_add_u8(buf, name, json_object_get_boolean(obj) ? 1 : 0);
	case json_type_int:
		return add_int(buf, name, obj);
	case json_type_double:
		return blobval_add_double(buf, name, json_object_get_double(obj));
	case json_type_string:
		return blobval_add_field(buf, BLOBVAL_TYPE_STRING, name,
		                         json_object_get_string(obj),
		                         size_t(json_object_get_string_len(obj)) + 1);
	case json_type_array:
		return add_nested(buf, name, obj, true, depth);
	case json_type_object:
		return add_nested(buf, name, obj, false, depth);
	}
	return -EINVAL;
}

bool only_blanks(const char *p, const char *end)
{
	for (; p < end; p++)
		if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
			return false;
	return true;
}

int add_text(blob_buf *buf, const char *text, size_t len)
{
	if (len > INT32_MAX)
		return -E2BIG;
	json_tokener *tok = json_tokener_new_ex(BLOBVAL_JSON_MAX_DEPTH);
	if (!tok)
		return -ENOMEM;
	json_object *obj = json_tokener_parse_ex(tok, text, int(len));
	int err = -EINVAL;
	if (obj && json_tokener_get_error(tok) == json_tokener_success &&
	    only_blanks(text + json_tokener_get_parse_end(tok), text + len))
		err = blobval_add_object(buf, obj);
	json_object_put(obj);
	json_tokener_free(tok);
	return err;
}

} // namespace

extern "C" {

int blobval_add_object(struct blob_buf *buf, struct json_object *obj)
{
	if (!buf || !buf->buf || !json_object_is_type(obj, json_type_object))
		return -EINVAL;
	return add_members(buf, obj, 0);
}

int blobval_add_json_array(struct blob_buf *buf, struct json_object *obj)
{
	if (!buf || !buf->buf || !json_object_is_type(obj, json_type_array))
		return -EINVAL;
	return add_elements(buf, obj, 0);
}

int blobval_add_json_element(struct blob_buf *buf, const char *name, struct json_object *obj)
{
	if (!buf || !buf->buf)
		return -EINVAL;
	return add_value(buf, name, obj, 0);
}

int blobval_add_json_from_string(struct blob_buf *buf, const char *str)
{
	if (!str)
		return -EINVAL;
	return add_text(buf, str, strlen(str));
}

int blobval_add_json_from_file(struct blob_buf *buf, const char *path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	char *text = nullptr;
	size_t len = 0, cap = 0;
	int err = 0;
	for (;;) {
		if (len == cap) {
			size_t ncap = cap ? cap * 2 : 4096;
			auto p = static_cast<char *>(realloc(text, ncap));
			if (!p) {
				err = -ENOMEM;
				break;
			}
			text = p;
			cap = ncap;
		}
		ssize_t n = read(fd, text + len, cap - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			err = -errno;
			break;
		}
		if (n == 0)
			break;
		len += size_t(n);
	}
	close(fd);
	if (!err)
		err = add_text(buf, text ? text : "", len);
	free(text);
	return err;
}

} // extern "C"
