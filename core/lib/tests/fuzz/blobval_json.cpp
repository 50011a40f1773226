// JSON text into a message and back: whatever reads in must print, read
// again to the same message (unless it held no-number doubles, which print
// as null) and print again to the same text.
#include <libsarn/blobval_json.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool all_finite(const blob_attr *container)
{
	const blob_attr *pos;
	size_t rem;
	bool ok = true;
	blobval_for_each_attr(pos, container, rem)
	{
		int t = blobval_type(pos);
		if (t == BLOBVAL_TYPE_DOUBLE && !std::isfinite(blobval_get_double(pos)))
			ok = false;
		else if (t == BLOBVAL_TYPE_TABLE || t == BLOBVAL_TYPE_ARRAY)
			ok = ok && all_finite(pos);
	}
	return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	blob_buf first{}, second{};
	blob_buf_init(&first, 0);
	blob_buf_init(&second, 0);
	if (blobval_add_json_from_string(&first, text.c_str()) == 0) {
		char *t1 = blobval_json_format(first.head, true, -1);
		char *pretty = blobval_json_format(first.head, true, 0);
		if (!t1 || !pretty || blobval_add_json_from_string(&second, t1) != 0)
			abort();
		if (all_finite(first.head) && !blob_attr_equal(first.head, second.head))
			abort();
		char *t2 = blobval_json_format(second.head, true, -1);
		if (!t2 || strcmp(t1, t2) != 0)
			abort();
		// The indented form reads back to the same message too.
		blob_buf third{};
		blob_buf_init(&third, 0);
		if (blobval_add_json_from_string(&third, pretty) != 0)
			abort();
		if (all_finite(first.head) && !blob_attr_equal(first.head, third.head))
			abort();
		blob_buf_free(&third);
		free(t1);
		free(t2);
		free(pretty);
	}
	blob_buf_free(&first);
	blob_buf_free(&second);
	return 0;
}
