// Generated names of anonymous sections. The name depends only on the
// section's position and content, so every reader of the same file (the
// command, the shell view, validate_data) arrives at the same name.
#include "internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace dalk
{

namespace
{

struct fnv1a {
	uint32_t h = 2166136261u;
	void add(const char *s)
	{
		for (; *s; s++) {
			h ^= static_cast<unsigned char>(*s);
			h *= 16777619u;
		}
		h ^= 0; // field separator
		h *= 16777619u;
	}
};

uint32_t content_hash(dalk_section *s)
{
	fnv1a f;
	f.add(s->type);
	dalk_foreach_option(s, o)
	{
		f.add(o->e.name);
		if (o->type == DALK_TYPE_STRING) {
			f.add(o->v.string);
		} else {
			dalk_foreach_item(o, e) f.add(e->name);
		}
	}
	return f.h;
}

} // namespace

void name_anonymous(dalk_section *s, unsigned int ordinal)
{
	uint32_t h = content_hash(s);
	char buf[32];
	// A clash with an existing name is resolved by stepping the hash, which
	// keeps the result deterministic for the same file.
	for (;;) {
		snprintf(buf, sizeof(buf), "cfg%02x%04x", ordinal, (h ^ (h >> 16)) & 0xffff);
		dalk_section *other = find_section(s->package, buf);
		if (!other || other == s)
			break;
		h = h * 16777619u + 1;
	}
	index_remove(s);
	free(s->e.name);
	s->e.name = nullptr;
	s->e.name = xstrdup(buf);
	index_add(s);
}

} // namespace dalk
