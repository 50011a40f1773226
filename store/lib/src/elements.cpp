// Records of the store: allocation, release and lookup by name.
#include "internal.h"

#include <cstdlib>
#include <cstring>

namespace dalk
{

char *xstrdup(std::string_view s)
{
	char *r = static_cast<char *>(malloc(s.size() + 1));
	if (!r)
		throw std::bad_alloc();
	memcpy(r, s.data(), s.size());
	r[s.size()] = '\0';
	return r;
}

void *xcalloc(size_t size)
{
	void *r = calloc(1, size);
	if (!r)
		throw std::bad_alloc();
	return r;
}

static bool name_chars(std::string_view s, bool dash)
{
	if (s.empty())
		return false;
	for (unsigned char c : s)
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		      c == '_' || (dash && c == '-')))
			return false;
	return true;
}

bool valid_package_name(std::string_view s)
{
	return name_chars(s, true);
}

bool valid_type_name(std::string_view s)
{
	return name_chars(s, true);
}

bool valid_name(std::string_view s)
{
	return name_chars(s, false);
}

bool valid_option_name(std::string_view s)
{
	return name_chars(s, true);
}

int set_error(dalk_context *ctx, int err, const char *func)
{
	ctx->err = err;
	ctx->func = func;
	return err;
}

dalk_package *package_new(dalk_context *ctx, std::string_view name)
{
	auto *p = static_cast<dalk_package *>(xcalloc(sizeof(dalk_package)));
	list_init(&p->e.list);
	list_init(&p->sections);
	list_init(&p->delta);
	list_init(&p->saved_delta);
	p->e.type = DALK_TYPE_PACKAGE;
	p->ctx = ctx;
	try {
		p->e.name = xstrdup(name);
	} catch (...) {
		free(p);
		throw;
	}
	return p;
}

void package_free(dalk_package *p)
{
	if (!p)
		return;
	list_del(&p->e.list);
	while (!dalk_list_empty(&p->sections))
		section_free(dalk_list_entry(p->sections.next, dalk_section));
	delta_list_free(&p->delta);
	delta_list_free(&p->saved_delta);
	index_free(p);
	free(p->path);
	free(p->e.name);
	free(p);
}

dalk_section *section_new(dalk_package *p, std::string_view type, std::string_view name,
                          bool anonymous)
{
	auto *s = static_cast<dalk_section *>(xcalloc(sizeof(dalk_section)));
	list_init(&s->e.list);
	list_init(&s->options);
	s->e.type = DALK_TYPE_SECTION;
	s->package = p;
	s->anonymous = anonymous;
	try {
		s->type = xstrdup(type);
		if (!anonymous)
			s->e.name = xstrdup(name);
	} catch (...) {
		free(s->type);
		free(s);
		throw;
	}
	list_add_tail(&p->sections, &s->e.list);
	p->n_section++;
	if (!anonymous)
		index_add(s);
	return s;
}

void section_free(dalk_section *s)
{
	index_remove(s);
	list_del(&s->e.list);
	while (!dalk_list_empty(&s->options))
		option_free(dalk_list_entry(s->options.next, dalk_option));
	free(s->type);
	free(s->e.name);
	free(s);
}

static dalk_option *option_alloc(dalk_section *s, std::string_view name)
{
	auto *o = static_cast<dalk_option *>(xcalloc(sizeof(dalk_option)));
	list_init(&o->e.list);
	o->e.type = DALK_TYPE_OPTION;
	o->section = s;
	try {
		o->e.name = xstrdup(name);
	} catch (...) {
		free(o);
		throw;
	}
	return o;
}

dalk_option *option_new_string(dalk_section *s, std::string_view name, std::string_view value)
{
	dalk_option *o = option_alloc(s, name);
	o->type = DALK_TYPE_STRING;
	try {
		o->v.string = xstrdup(value);
	} catch (...) {
		free(o->e.name);
		free(o);
		throw;
	}
	list_add_tail(&s->options, &o->e.list);
	return o;
}

dalk_option *option_new_list(dalk_section *s, std::string_view name)
{
	dalk_option *o = option_alloc(s, name);
	o->type = DALK_TYPE_LIST;
	list_init(&o->v.list);
	list_add_tail(&s->options, &o->e.list);
	return o;
}

void option_add_item(dalk_option *o, std::string_view value)
{
	auto *e = static_cast<dalk_element *>(xcalloc(sizeof(dalk_element)));
	e->type = DALK_TYPE_ITEM;
	try {
		e->name = xstrdup(value);
	} catch (...) {
		free(e);
		throw;
	}
	list_add_tail(&o->v.list, &e->list);
}

void option_free(dalk_option *o)
{
	list_del(&o->e.list);
	if (o->type == DALK_TYPE_LIST) {
		while (!dalk_list_empty(&o->v.list)) {
			auto *e = dalk_list_entry(o->v.list.next, dalk_element);
			list_del(&e->list);
			free(e->name);
			free(e);
		}
	} else {
		free(o->v.string);
	}
	free(o->e.name);
	free(o);
}

dalk_delta *delta_new(dalk_command cmd, const char *section, const char *option, const char *value)
{
	auto *d = static_cast<dalk_delta *>(xcalloc(sizeof(dalk_delta)));
	list_init(&d->e.list);
	d->e.type = DALK_TYPE_DELTA;
	d->cmd = cmd;
	try {
		d->section = xstrdup(section ? section : "");
		if (option)
			d->e.name = xstrdup(option);
		if (value)
			d->value = xstrdup(value);
	} catch (...) {
		delta_free(d);
		throw;
	}
	return d;
}

void delta_free(dalk_delta *d)
{
	list_del(&d->e.list);
	free(d->e.name);
	free(d->section);
	free(d->value);
	free(d);
}

void delta_list_free(dalk_list *l)
{
	while (!dalk_list_empty(l))
		delta_free(dalk_list_entry(l->next, dalk_delta));
}

dalk_element *find_element(dalk_list *list, std::string_view name)
{
	for (dalk_list *n = list->next; n != list; n = n->next) {
		auto *e = dalk_list_entry(n, dalk_element);
		if (e->name && name == e->name)
			return e;
	}
	return nullptr;
}

dalk_option *find_option(dalk_section *s, std::string_view name)
{
	return dalk_to_option(find_element(&s->options, name));
}

} // namespace dalk
