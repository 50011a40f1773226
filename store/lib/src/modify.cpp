// Changes to a loaded package, each recorded as a delta for dalk_save.
#include "internal.h"

#include <cstdlib>
#include <string>

namespace dalk
{

namespace
{

void record(dalk_context *ctx, dalk_package *p, dalk_command cmd, const char *section,
            const char *option, const char *value)
{
	if (ctx->internal)
		return;
	dalk_delta *d = delta_new(cmd, section, option, value);
	list_add_tail(&p->delta, &d->e.list);
}

std::string str(std::string_view v)
{
	return std::string(v);
}

} // namespace

int op_add_section(dalk_context *ctx, dalk_package *p, std::string_view type, const char *name,
                   dalk_section **res)
{
	if (!valid_type_name(type))
		return DALK_ERR_INVAL;
	if (name && (!valid_name(name) || find_section(p, name)))
		return name && valid_name(name) ? DALK_ERR_DUPLICATE : DALK_ERR_INVAL;
	dalk_section *s = section_new(p, type, "", true);
	try {
		if (name) {
			s->e.name = xstrdup(name);
			index_add(s);
		} else {
			name_anonymous(s, p->n_section - 1);
		}
		record(ctx, p, DALK_CMD_ADD, s->e.name, nullptr, s->type);
	} catch (...) {
		section_free(s);
		throw;
	}
	if (res)
		*res = s;
	return DALK_OK;
}

int op_set_section(dalk_context *ctx, dalk_package *p, std::string_view name, std::string_view type,
                   dalk_section **res)
{
	if (!valid_name(name) || !valid_type_name(type))
		return DALK_ERR_INVAL;
	dalk_section *s = find_section(p, name);
	if (s) {
		if (type != s->type) {
			char *t = xstrdup(type);
			free(s->type);
			s->type = t;
		}
	} else {
		s = section_new(p, type, name, false);
	}
	record(ctx, p, DALK_CMD_SECTION, s->e.name, nullptr, s->type);
	if (res)
		*res = s;
	return DALK_OK;
}

int op_set_option(dalk_context *ctx, dalk_section *s, std::string_view option,
                  std::string_view value)
{
	if (!valid_option_name(option))
		return DALK_ERR_INVAL;
	dalk_option *o = find_option(s, option);
	std::string name = str(option), v = str(value);
	if (value.empty()) {
		if (o)
			option_free(o);
	} else if (o && o->type == DALK_TYPE_STRING) {
		char *n = xstrdup(value);
		free(o->v.string);
		o->v.string = n;
	} else {
		dalk_option *n = option_new_string(s, option, value);
		if (o) {
			// Keep the option where it was.
			list_del(&n->e.list);
			list_insert_before(&o->e.list, &n->e.list);
			option_free(o);
		}
	}
	record(ctx, s->package, DALK_CMD_CHANGE, s->e.name, name.c_str(), v.c_str());
	return DALK_OK;
}

int op_list_add(dalk_context *ctx, dalk_section *s, std::string_view option, std::string_view value)
{
	if (!valid_option_name(option))
		return DALK_ERR_INVAL;
	dalk_option *o = find_option(s, option);
	if (o && o->type == DALK_TYPE_STRING) {
		// A plain value becomes the first item.
		dalk_option *n = option_new_list(s, option);
		list_del(&n->e.list);
		list_insert_before(&o->e.list, &n->e.list);
		try {
			option_add_item(n, o->v.string);
		} catch (...) {
			option_free(n);
			throw;
		}
		option_free(o);
		o = n;
	} else if (!o) {
		o = option_new_list(s, option);
	}
	option_add_item(o, value);
	std::string name = str(option), v = str(value);
	record(ctx, s->package, DALK_CMD_LIST_ADD, s->e.name, name.c_str(), v.c_str());
	return DALK_OK;
}

int op_list_del(dalk_context *ctx, dalk_section *s, std::string_view option, std::string_view value)
{
	dalk_option *o = find_option(s, option);
	if (!o)
		return DALK_ERR_NOTFOUND;
	std::string name = str(option), v = str(value);
	if (o->type == DALK_TYPE_STRING) {
		if (value == o->v.string)
			option_free(o);
	} else {
		dalk_foreach_element_safe(&o->v.list, tmp, e)
		{
			if (value == e->name) {
				list_del(&e->list);
				free(e->name);
				free(e);
			}
		}
		if (dalk_list_empty(&o->v.list))
			option_free(o);
	}
	record(ctx, s->package, DALK_CMD_LIST_DEL, s->e.name, name.c_str(), v.c_str());
	return DALK_OK;
}

int op_delete(dalk_context *ctx, dalk_section *s, const char *option)
{
	dalk_package *p = s->package;
	std::string section = s->e.name;
	if (option) {
		dalk_option *o = find_option(s, option);
		if (!o)
			return DALK_ERR_NOTFOUND;
		std::string name = option;
		option_free(o);
		record(ctx, p, DALK_CMD_REMOVE, section.c_str(), name.c_str(), nullptr);
	} else {
		section_free(s);
		record(ctx, p, DALK_CMD_REMOVE, section.c_str(), nullptr, nullptr);
	}
	return DALK_OK;
}

int op_rename(dalk_context *ctx, dalk_section *s, const char *option, std::string_view name)
{
	if (option ? !valid_option_name(name) : !valid_name(name))
		return DALK_ERR_INVAL;
	std::string old = s->e.name, v = str(name);
	if (option) {
		dalk_option *o = find_option(s, option);
		if (!o)
			return DALK_ERR_NOTFOUND;
		if (name == o->e.name)
			return DALK_OK;
		if (find_option(s, name))
			return DALK_ERR_DUPLICATE;
		std::string oldopt = option;
		char *n = xstrdup(name);
		free(o->e.name);
		o->e.name = n;
		record(ctx, s->package, DALK_CMD_RENAME, old.c_str(), oldopt.c_str(), v.c_str());
		return DALK_OK;
	}
	if (name == s->e.name) {
		s->anonymous = false;
		return DALK_OK;
	}
	if (find_section(s->package, name))
		return DALK_ERR_DUPLICATE;
	char *n = xstrdup(name);
	index_remove(s);
	free(s->e.name);
	s->e.name = n;
	s->anonymous = false;
	index_add(s);
	record(ctx, s->package, DALK_CMD_RENAME, old.c_str(), nullptr, v.c_str());
	return DALK_OK;
}

int op_reorder(dalk_context *ctx, dalk_section *s, int pos)
{
	if (pos < 0)
		return DALK_ERR_INVAL;
	dalk_package *p = s->package;
	list_del(&s->e.list);
	dalk_list *at = &p->sections;
	int i = 0;
	for (dalk_list *n = p->sections.next; n != &p->sections; n = n->next, i++) {
		if (i == pos) {
			at = n;
			break;
		}
	}
	list_insert_before(at, &s->e.list);
	std::string v = std::to_string(pos);
	record(ctx, p, DALK_CMD_REORDER, s->e.name, nullptr, v.c_str());
	return DALK_OK;
}

} // namespace dalk

using namespace dalk;

namespace
{

// The package and section a pointer names: p or the loaded package of that
// name; s or the section of that name.
int resolve(dalk_context *ctx, dalk_ptr *ptr, dalk_package **p, dalk_section **s)
{
	*p = ptr->p;
	if (!*p && ptr->package)
		*p = dalk_to_package(find_element(&ctx->root, ptr->package));
	if (!*p)
		return ptr->package ? DALK_ERR_NOTFOUND : DALK_ERR_INVAL;
	*s = ptr->s;
	if (*s && (*s)->package != *p)
		return DALK_ERR_INVAL;
	if (!*s && ptr->section)
		*s = find_section(*p, ptr->section);
	ptr->p = *p;
	ptr->s = *s;
	return DALK_OK;
}

void refresh_option(dalk_ptr *ptr)
{
	ptr->o = ptr->s && ptr->option ? find_option(ptr->s, ptr->option) : nullptr;
}

// Runs op on the section a pointer names; the pointer must name one.
template <typename F> int on_section(dalk_context *ctx, dalk_ptr *ptr, F &&op)
{
	dalk_package *p;
	dalk_section *s;
	if (int r = resolve(ctx, ptr, &p, &s))
		return r;
	if (!s)
		return DALK_ERR_NOTFOUND;
	return op(s);
}

// Adds or removes the list item a pointer's option and value name.
int list_change(dalk_context *ctx, dalk_ptr *ptr,
                int (*op)(dalk_context *, dalk_section *, std::string_view, std::string_view))
{
	if (!ptr || !ptr->value || !ptr->option)
		return DALK_ERR_INVAL;
	return on_section(ctx, ptr, [&](dalk_section *s) {
		int r = op(ctx, s, ptr->option, ptr->value);
		refresh_option(ptr);
		return r;
	});
}

} // namespace

extern "C" {

int dalk_add_section(dalk_context *ctx, dalk_package *p, const char *type, dalk_section **res)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_add_section", [&]() -> int {
		if (!p || !type)
			return DALK_ERR_INVAL;
		return op_add_section(ctx, p, type, nullptr, res);
	});
}

int dalk_set(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_set", [&]() -> int {
		dalk_package *p;
		dalk_section *s;
		if (!ptr || !ptr->value)
			return DALK_ERR_INVAL;
		if (int r = resolve(ctx, ptr, &p, &s))
			return r;
		if (!ptr->option) {
			const char *name = s ? s->e.name : ptr->section;
			if (!name)
				return DALK_ERR_INVAL;
			int r = op_set_section(ctx, p, name, ptr->value, &ptr->s);
			ptr->o = nullptr;
			return r;
		}
		if (!s)
			return DALK_ERR_NOTFOUND;
		int r = op_set_option(ctx, s, ptr->option, ptr->value);
		refresh_option(ptr);
		return r;
	});
}

int dalk_add_list(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_add_list",
	             [&]() -> int { return list_change(ctx, ptr, op_list_add); });
}

int dalk_del_list(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_del_list",
	             [&]() -> int { return list_change(ctx, ptr, op_list_del); });
}

int dalk_delete(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_delete", [&]() -> int {
		if (!ptr)
			return DALK_ERR_INVAL;
		return on_section(ctx, ptr, [&](dalk_section *s) {
			int r = op_delete(ctx, s, ptr->option);
			if (!ptr->option)
				ptr->s = nullptr;
			ptr->o = nullptr;
			return r;
		});
	});
}

int dalk_rename(dalk_context *ctx, dalk_ptr *ptr)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_rename", [&]() -> int {
		if (!ptr || !ptr->value)
			return DALK_ERR_INVAL;
		return on_section(ctx, ptr, [&](dalk_section *s) {
			int r = op_rename(ctx, s, ptr->option, ptr->value);
			if (!r && ptr->option) {
				ptr->option = ptr->value;
				refresh_option(ptr);
			}
			return r;
		});
	});
}

int dalk_reorder_section(dalk_context *ctx, dalk_section *s, int pos)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_reorder_section", [&]() -> int {
		if (!s)
			return DALK_ERR_INVAL;
		return op_reorder(ctx, s, pos);
	});
}

} // extern "C"
