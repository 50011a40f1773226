// The tables met so far in one conversion of a Lua value: a table met a
// second time is written as null, so cycles end and shared tables appear
// once. An open-addressing set, a lookup per table however many there are.
#pragma once

#include <cstddef>

namespace jsonc
{

struct seen_tables {
	const void **slots;
	size_t count;
	size_t room; // a power of two
	bool full;   // growing failed: every further table counts as met
};

// False when no memory could be had; the set is empty then.
bool seen_init(seen_tables &s);
void seen_free(seen_tables &s);
// Adds t; false when t was met before or cannot be remembered.
bool seen_add(seen_tables &s, const void *t);

} // namespace jsonc
