// Sections by name, so that loading and changing large packages does not
// scan the section list for every name.
#include "internal.h"

#include <unordered_map>

namespace dalk
{

using section_index = std::unordered_map<std::string_view, dalk_section *>;

static section_index *get(dalk_package *p, bool create)
{
	if (!p->index && create)
		p->index = new section_index;
	return static_cast<section_index *>(p->index);
}

void index_add(dalk_section *s)
{
	if (s->e.name)
		(*get(s->package, true))[s->e.name] = s;
}

void index_remove(dalk_section *s)
{
	section_index *idx = get(s->package, false);
	if (!idx || !s->e.name)
		return;
	auto it = idx->find(s->e.name);
	if (it != idx->end() && it->second == s)
		idx->erase(it);
}

void index_free(dalk_package *p)
{
	delete get(p, false);
	p->index = nullptr;
}

dalk_section *find_section(dalk_package *p, std::string_view name)
{
	section_index *idx = get(p, false);
	if (!idx)
		return nullptr;
	auto it = idx->find(name);
	return it == idx->end() ? nullptr : it->second;
}

} // namespace dalk
