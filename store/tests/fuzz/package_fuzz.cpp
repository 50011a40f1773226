// The package file parser on arbitrary input, strict and lenient; whatever
// parses must export and import again to the same text.
#include <libdalk/dalk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string export_of(dalk_context *ctx, dalk_package *p)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	if (dalk_export(ctx, f, p, true) != DALK_OK)
		abort();
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (int strict = 0; strict < 2; strict++) {
		dalk_context *ctx = dalk_alloc_context();
		if (!strict)
			ctx->flags &= ~DALK_FLAG_STRICT;
		ctx->flags |= (size & 1) ? DALK_FLAG_EXPORT_NAME : 0;
		FILE *f = size ? fmemopen(const_cast<uint8_t *>(data), size, "r")
		               : fopen("/dev/null", "r");
		dalk_package *p = nullptr;
		int r = dalk_import(ctx, f, "fuzz", &p, true);
		fclose(f);
		if (r == DALK_OK) {
			std::string first = export_of(ctx, p);
			dalk_context *again = dalk_alloc_context();
			again->flags = ctx->flags | DALK_FLAG_STRICT;
			f = fmemopen(first.data(), first.size(), "r");
			dalk_package *q = nullptr;
			if (dalk_import(again, f, "fuzz", &q, true) != DALK_OK)
				abort();
			fclose(f);
			if (export_of(again, q) != first)
				abort();
			dalk_free_context(again);
		} else if (r != DALK_ERR_PARSE) {
			abort();
		}
		dalk_free_context(ctx);
	}
	return 0;
}
