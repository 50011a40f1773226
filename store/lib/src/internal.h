// Helpers shared by the store's sources; not part of the interface.
#pragma once

#include <libdalk/dalk.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

namespace dalk
{

// A failure inside the library, turned into its code at the C boundary.
struct error {
	int code;
	const char *reason = nullptr;
	int sys = 0; // errno behind an I/O error
};

// An I/O error with the errno of the call that just failed.
inline error io_error()
{
	return error{DALK_ERR_IO, nullptr, errno};
}

inline void list_init(dalk_list *l)
{
	l->next = l->prev = l;
}

inline void list_add_tail(dalk_list *head, dalk_list *n)
{
	n->prev = head->prev;
	n->next = head;
	head->prev->next = n;
	head->prev = n;
}

inline void list_insert_before(dalk_list *at, dalk_list *n)
{
	list_add_tail(at, n);
}

inline void list_del(dalk_list *n)
{
	n->prev->next = n->next;
	n->next->prev = n->prev;
	n->next = n->prev = n;
}

char *xstrdup(std::string_view s);
void *xcalloc(size_t size);

// Names: packages, types and options allow '-' (run-time state keeps
// options such as md5_wlan0-1), sections do not, so they stay usable as
// shell variable parts.
bool valid_package_name(std::string_view s);
bool valid_type_name(std::string_view s);
bool valid_name(std::string_view s);
bool valid_option_name(std::string_view s);

// Record an error in the context and return it.
int set_error(dalk_context *ctx, int err, const char *func);

// Element constructors and destructors.
dalk_package *package_new(dalk_context *ctx, std::string_view name);
void package_free(dalk_package *p);
dalk_section *section_new(dalk_package *p, std::string_view type, std::string_view name,
                          bool anonymous);
void section_free(dalk_section *s);
dalk_option *option_new_string(dalk_section *s, std::string_view name, std::string_view value);
dalk_option *option_new_list(dalk_section *s, std::string_view name);
void option_add_item(dalk_option *o, std::string_view value);
void option_free(dalk_option *o);
void delta_free(dalk_delta *d);
void delta_list_free(dalk_list *l);
dalk_delta *delta_new(dalk_command cmd, const char *section, const char *option, const char *value);

// The package's index of sections by name.
void index_add(dalk_section *s);
void index_remove(dalk_section *s);
void index_free(dalk_package *p);

dalk_element *find_element(dalk_list *list, std::string_view name);
dalk_section *find_section(dalk_package *p, std::string_view name);
dalk_option *find_option(dalk_section *s, std::string_view name);

// The generated name of an anonymous section: "cfg", its ordinal in two or
// more hex digits and four hex digits of a hash of its content.
void name_anonymous(dalk_section *s, unsigned int ordinal);

// Runs `body` and converts library exceptions to error codes.
template <typename F> int guard(dalk_context *ctx, const char *func, F &&body)
{
	if (ctx)
		ctx->sys_errno = 0;
	try {
		int r = body();
		if (ctx) {
			ctx->err = r;
			if (r)
				ctx->func = func;
		}
		return r;
	} catch (const std::bad_alloc &) {
		return ctx ? set_error(ctx, DALK_ERR_MEM, func) : DALK_ERR_MEM;
	} catch (const error &e) {
		if (ctx && e.reason)
			ctx->pctx.reason = e.reason;
		if (ctx)
			ctx->sys_errno = e.sys;
		return ctx ? set_error(ctx, e.code, func) : e.code;
	}
}

} // namespace dalk

namespace dalk
{
// The package in the file syntax, as written by dalk_export.
void format_package(std::string &out, dalk_package *p, bool header, bool name_anonymous);
} // namespace dalk

namespace dalk
{
// The changes themselves, shared by the calls and the replay of delta
// files. Each records its delta in p->delta unless ctx->internal is set.
int op_add_section(dalk_context *ctx, dalk_package *p, std::string_view type, const char *name,
                   dalk_section **res);
int op_set_section(dalk_context *ctx, dalk_package *p, std::string_view name, std::string_view type,
                   dalk_section **res);
int op_set_option(dalk_context *ctx, dalk_section *s, std::string_view option,
                  std::string_view value);
int op_list_add(dalk_context *ctx, dalk_section *s, std::string_view option,
                std::string_view value);
int op_list_del(dalk_context *ctx, dalk_section *s, std::string_view option,
                std::string_view value);
int op_delete(dalk_context *ctx, dalk_section *s, const char *option);
int op_rename(dalk_context *ctx, dalk_section *s, const char *option, std::string_view name);
int op_reorder(dalk_context *ctx, dalk_section *s, int pos);
} // namespace dalk
