// Pointers: "package.section.option=value" strings and their lookup,
// including the @type[index] form of anonymous sections.
#include "internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dalk
{

namespace
{

// "@type[index]": the index-th section of that type, negative from the end.
// False when the text is not of that form.
bool parse_extended(const char *sec, std::string &type, long &index)
{
	const char *open = strchr(sec, '[');
	size_t len = strlen(sec);
	if (sec[0] != '@' || !open || len < 4 || sec[len - 1] != ']')
		return false;
	type.assign(sec + 1, static_cast<size_t>(open - sec - 1));
	if (!valid_type_name(type))
		return false;
	std::string num(open + 1, sec + len - 1 - (open + 1));
	if (num.empty())
		return false;
	char *end;
	errno = 0;
	index = strtol(num.c_str(), &end, 10);
	return !*end && !errno && index > INT_MIN && index < INT_MAX;
}

dalk_section *find_extended(dalk_package *p, const std::string &type, long index)
{
	if (index >= 0) {
		dalk_foreach_section(p, s)
		{
			if (type == s->type && index-- == 0)
				return s;
		}
		return nullptr;
	}
	for (dalk_list *n = p->sections.prev; n != &p->sections; n = n->prev) {
		dalk_section *s = dalk_list_entry(n, dalk_section);
		if (type == s->type && ++index == 0)
			return s;
	}
	return nullptr;
}

} // namespace

} // namespace dalk

using namespace dalk;

extern "C" {

int dalk_parse_ptr(dalk_context *ctx, dalk_ptr *ptr, char *str)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!ptr || !str)
		return set_error(ctx, DALK_ERR_INVAL, "dalk_parse_ptr");
	memset(ptr, 0, sizeof(*ptr));
	if (char *eq = strchr(str, '=')) {
		*eq = '\0';
		ptr->value = eq + 1;
	}
	char *parts[3] = {};
	int n = 0;
	char *s = str;
	for (;;) {
		char *dot = strchr(s, '.');
		if (n == 3)
			return set_error(ctx, DALK_ERR_INVAL, "dalk_parse_ptr");
		parts[n++] = s;
		if (!dot)
			break;
		*dot = '\0';
		s = dot + 1;
	}
	if (!valid_package_name(parts[0]))
		return set_error(ctx, DALK_ERR_INVAL, "dalk_parse_ptr");
	ptr->package = parts[0];
	ptr->target = DALK_TYPE_PACKAGE;
	if (parts[1]) {
		if (!*parts[1] || (parts[1][0] != '@' && !valid_name(parts[1])))
			return set_error(ctx, DALK_ERR_INVAL, "dalk_parse_ptr");
		ptr->section = parts[1];
		ptr->target = DALK_TYPE_SECTION;
	}
	if (parts[2]) {
		if (!valid_option_name(parts[2]))
			return set_error(ctx, DALK_ERR_INVAL, "dalk_parse_ptr");
		ptr->option = parts[2];
		ptr->target = DALK_TYPE_OPTION;
	}
	return DALK_OK;
}

int dalk_lookup_ptr(dalk_context *ctx, dalk_ptr *ptr, char *str, bool extended)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!ptr)
		return set_error(ctx, DALK_ERR_INVAL, "dalk_lookup_ptr");
	if (str) {
		if (int r = dalk_parse_ptr(ctx, ptr, str))
			return r;
	}
	return guard(ctx, "dalk_lookup_ptr", [&]() -> int {
		if (!ptr->p && !ptr->package)
			return DALK_ERR_INVAL;
		ptr->flags |= DALK_LOOKUP_DONE;
		ptr->flags &= ~(DALK_LOOKUP_COMPLETE | DALK_LOOKUP_EXTENDED);
		if (!ptr->p) {
			ptr->p = dalk_to_package(find_element(&ctx->root, ptr->package));
			if (!ptr->p) {
				if (int r = dalk_load(ctx, ptr->package, &ptr->p))
					return r;
			}
		}
		ptr->s = nullptr;
		ptr->o = nullptr;
		ptr->last = &ptr->p->e;
		if (!ptr->section) {
			ptr->flags |= DALK_LOOKUP_COMPLETE;
			return DALK_OK;
		}
		if (ptr->section[0] == '@') {
			std::string type;
			long index;
			if (!extended || !parse_extended(ptr->section, type, index))
				return DALK_ERR_INVAL;
			ptr->flags |= DALK_LOOKUP_EXTENDED;
			ptr->s = find_extended(ptr->p, type, index);
		} else {
			ptr->s = find_section(ptr->p, ptr->section);
		}
		if (!ptr->s)
			return DALK_OK;
		ptr->last = &ptr->s->e;
		if (ptr->option) {
			ptr->o = find_option(ptr->s, ptr->option);
			if (!ptr->o)
				return DALK_OK;
			ptr->last = &ptr->o->e;
		}
		ptr->flags |= DALK_LOOKUP_COMPLETE;
		return DALK_OK;
	});
}

int dalk_lookup_next(dalk_context *ctx, dalk_element **e, dalk_list *list, const char *name)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	if (!e || !list || !name)
		return set_error(ctx, DALK_ERR_INVAL, "dalk_lookup_next");
	*e = find_element(list, name);
	return DALK_OK;
}

} // extern "C"
