// Radio sections of the wireless package in the configuration store.
#include "internal.h"

#include <libdalk/dalk.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {

POLVEX_API struct dalk_context *dalk_ctx = nullptr;

POLVEX_API struct dalk_section *polvex_dalk_get_radio(const char *name, const char *type)
{
	// a section name only: no option or further parts of a store path
	if (!name || !type || !*name || strpbrk(name, ".="))
		return nullptr;
	if (!dalk_ctx) {
		dalk_ctx = dalk_alloc_context();
		if (!dalk_ctx)
			return nullptr;
	}
	std::string path = std::string("wireless.") + name;
	struct dalk_ptr ptr;
	memset(&ptr, 0, sizeof(ptr));
	if (dalk_lookup_ptr(dalk_ctx, &ptr, path.data(), name[0] == '@') != DALK_OK)
		return nullptr;
	if (!ptr.s || !ptr.s->type || strcmp(ptr.s->type, "wifi-device"))
		return nullptr;
	const char *t = dalk_lookup_option_string(dalk_ctx, ptr.s, "type");
	if (!t || strcmp(t, type))
		return nullptr;
	return ptr.s;
}

POLVEX_API void polvex_dalk_free(void)
{
	if (dalk_ctx)
		dalk_free_context(dalk_ctx);
	dalk_ctx = nullptr;
}
}
