// Received messages: parse, check and walk arbitrary bytes, print them as
// JSON (which must always be valid JSON) and copy what the slots hold.
#include <libsarn/blobval.h>
#include <libsarn/blobval_json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>

namespace
{

const blobval_policy policy[] = {
        {"a", BLOBVAL_TYPE_UNSPEC}, {"b", BLOBVAL_TYPE_STRING}, {"c", BLOBVAL_TYPE_INT32},
        {"d", BLOBVAL_TYPE_TABLE},  {"e", BLOBVAL_TYPE_ARRAY},  {"f", BLOBVAL_TYPE_BOOL},
        {"g", BLOBVAL_TYPE_DOUBLE}, {"h", BLOBVAL_TYPE_INT64},  {"i", BLOBVAL_TYPE_INT16},
        {"", BLOBVAL_TYPE_UNSPEC},
};
constexpr int n_policy = sizeof(policy) / sizeof(policy[0]);

volatile uint64_t sink;

void use(const blob_attr *attr)
{
	if (const char *s = blobval_get_string(attr))
		sink = sink + strlen(s);
	sink = sink + blobval_get_u8(attr) + blobval_get_u16(attr) + blobval_get_u32(attr) +
	       blobval_get_u64(attr) + uint64_t(blobval_get_double(attr) != 0);
	sink = sink + strlen(blobval_name(attr));
}

void walk(const blob_attr *container, int depth)
{
	if (depth > 80)
		return;
	const blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, container, rem)
	{
		use(pos);
		int t = blobval_type(pos);
		if (t == BLOBVAL_TYPE_TABLE || t == BLOBVAL_TYPE_ARRAY) {
			blob_attr *tb[n_policy];
			if (t == BLOBVAL_TYPE_TABLE)
				blobval_parse(policy, n_policy, tb, blobval_data(pos),
				              blobval_len(pos));
			else
				blobval_parse_array(policy, n_policy, tb, blobval_data(pos),
				                    blobval_len(pos));
			walk(pos, depth + 1);
		}
	}
}

void must_be_json(char *text)
{
	if (!text)
		return;
	json_tokener *tok = json_tokener_new_ex(BLOBVAL_JSON_MAX_DEPTH + 2);
	// With the NUL, so that a bare number or literal ends too.
	json_object *obj = json_tokener_parse_ex(tok, text, int(strlen(text)) + 1);
	if (json_tokener_get_error(tok) != json_tokener_success) {
		fprintf(stderr, "not JSON: %s\n", text);
		abort();
	}
	json_object_put(obj);
	json_tokener_free(tok);
	free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > BLOB_ATTR_MAX_LEN - BLOB_ATTR_HDRLEN)
		return 0;
	// The bytes as the payload of a message, in an exact-size block.
	auto msg = static_cast<blob_attr *>(malloc(BLOB_ATTR_HDRLEN + size));
	blob_set_be32(msg, uint32_t(BLOB_ATTR_HDRLEN + size));
	if (size)
		memcpy(blob_data(msg), data, size);

	blob_attr *tb[n_policy];
	blobval_parse(policy, n_policy, tb, blob_data(msg), size);
	for (blob_attr *a : tb) {
		if (!a)
			continue;
		use(a);
		blob_attr *copy = blob_memdup(a);
		if (!blob_attr_equal(copy, a))
			abort();
		must_be_json(blobval_json_format(copy, false, -1));
		free(copy);
	}
	blobval_parse_array(policy, n_policy, tb, blob_data(msg), size);
	for (blob_attr *a : tb)
		if (a)
			use(a);
	walk(msg, 0);
	blobval_check_attr_len(static_cast<blob_attr *>(blob_data(msg)), true, size);
	must_be_json(blobval_json_format(msg, true, -1));
	must_be_json(blobval_json_format(msg, true, 0));
	free(msg);
	return 0;
}
