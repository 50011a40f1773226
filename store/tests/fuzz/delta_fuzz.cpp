// The delta parser and the replay of its records on a small package; the
// result must still export as a valid package.
#include "delta.h"
#include "parse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char base[] = "config t a\n\toption o 1\n\tlist l x\nconfig u\n\toption o 2\n"
	                           "config t b\n";
	dalk_context *ctx = dalk_alloc_context();
	std::vector<dalk_package *> pkgs;
	try {
		dalk::parse_text(ctx, base, "fuzz", true, pkgs);
		dalk_package *p = pkgs.front();
		dalk_list deltas;
		dalk::list_init(&deltas);
		dalk::parse_delta(std::string_view(reinterpret_cast<const char *>(data), size),
		                  &deltas);
		// Records written back must read the same.
		std::string text;
		dalk_foreach_element(&deltas, e) dalk::format_delta(text, dalk_to_delta(e));
		dalk_list again;
		dalk::list_init(&again);
		dalk::parse_delta(text, &again);
		std::string text2;
		dalk_foreach_element(&again, e) dalk::format_delta(text2, dalk_to_delta(e));
		if (text != text2)
			abort();
		dalk::apply_delta(ctx, p, &deltas);
		std::string out;
		dalk::format_package(out, p, true, true);
		std::vector<dalk_package *> check;
		ctx->flags |= DALK_FLAG_STRICT;
		dalk::parse_text(ctx, out, "check", true, check);
		for (dalk_package *c : check)
			dalk::package_free(c);
		dalk::delta_list_free(&deltas);
		dalk::delta_list_free(&again);
		dalk::package_free(p);
	} catch (...) {
		abort();
	}
	dalk_free_context(ctx);
	return 0;
}
