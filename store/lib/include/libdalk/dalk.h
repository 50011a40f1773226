/*
 * libdalk: the configuration store.
 *
 * A package is a text file under the configuration directory (/etc/config)
 * holding `config <type> [<name>]` sections with `option <name> <value>`
 * and `list <name> <value>` lines. Changes are staged as delta files in the
 * delta directory (/tmp/.dalk) and written into the package by a commit,
 * which replaces the file atomically.
 *
 * Every record belongs to its context: packages to the context, sections to
 * their package, options to their section. Calls return a store error code
 * (DALK_OK on success) and record it in the context for dalk_perror.
 */
#ifndef LIBDALK_DALK_H
#define LIBDALK_DALK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
/* The library is built with hidden visibility; what is declared here is its interface. */
#pragma GCC visibility push(default)

#define DALK_CONFDIR "/etc/config"
#define DALK_SAVEDIR "/tmp/.dalk"
#define DALK_STATEDIR "/var/state"

enum dalk_error {
	DALK_OK = 0,
	DALK_ERR_MEM = 1,
	DALK_ERR_INVAL = 2,
	DALK_ERR_NOTFOUND = 3,
	DALK_ERR_IO = 4,
	DALK_ERR_PARSE = 5,
	DALK_ERR_DUPLICATE = 6,
	DALK_ERR_UNKNOWN = 7,
	DALK_ERR_LAST = 8,
};

/* Intrusive doubly linked list; an empty list points to itself. */
struct dalk_list {
	struct dalk_list *next;
	struct dalk_list *prev;
};

enum dalk_type {
	DALK_TYPE_UNSPEC = 0,
	DALK_TYPE_DELTA = 1,
	DALK_TYPE_PACKAGE = 2,
	DALK_TYPE_SECTION = 3,
	DALK_TYPE_OPTION = 4,
	DALK_TYPE_PATH = 5,
	DALK_TYPE_ITEM = 6,
};

enum dalk_option_type {
	DALK_TYPE_STRING = 0,
	DALK_TYPE_LIST = 1,
};

enum dalk_flags {
	DALK_FLAG_STRICT = 1 << 0,      /* a bad line fails the parse; else it is skipped */
	DALK_FLAG_EXPORT_NAME = 1 << 1, /* export anonymous sections under their generated names */
	DALK_FLAG_SAVED_DELTA = 1 << 2, /* keep the staged changes read at load in saved_delta */
};

/* Common head of every record; `list` links it into its owner's list. */
struct dalk_element {
	struct dalk_list list;
	enum dalk_type type;
	char *name;
};

struct dalk_parse_error {
	int line; /* 1-based line of the error, 0 when not a parse error */
	int byte; /* 0-based byte within that line */
	const char *reason;
};

struct dalk_context {
	struct dalk_list root;       /* loaded packages */
	struct dalk_list delta_path; /* extra delta directories (DALK_TYPE_PATH), read first */
	char *confdir;
	char *savedir; /* where dalk_save stages changes; read last */
	int flags;
	int err;
	const char *func; /* the call that failed */
	struct dalk_parse_error pctx;
	bool internal; /* replaying a delta: record no changes */
	int sys_errno; /* errno behind the last DALK_ERR_IO, 0 when unknown */
};

struct dalk_package {
	struct dalk_element e;
	struct dalk_list sections;
	struct dalk_context *ctx;
	char *path;                   /* file it was loaded from, NULL for imported streams */
	struct dalk_list delta;       /* changes not yet saved (DALK_TYPE_DELTA) */
	struct dalk_list saved_delta; /* changes staged in the savedir (DALK_FLAG_SAVED_DELTA) */
	unsigned int n_section; /* sections ever created: ordinal of the next generated name */
	void *index;            /* private: sections by name */
};

struct dalk_section {
	struct dalk_element e; /* e.name: the section name, generated for anonymous ones */
	struct dalk_list options;
	struct dalk_package *package;
	bool anonymous;
	char *type;
};

struct dalk_option {
	struct dalk_element e;
	struct dalk_section *section;
	enum dalk_option_type type;
	union {
		struct dalk_list list; /* DALK_TYPE_LIST: items (DALK_TYPE_ITEM, value in e.name) */
		char *string;
	} v;
};

enum dalk_command {
	DALK_CMD_ADD = 0,     /* anonymous section: section = generated name, value = type */
	DALK_CMD_SECTION = 1, /* named section created or retyped: value = type */
	DALK_CMD_CHANGE = 2,  /* option set: value */
	DALK_CMD_LIST_ADD = 3,
	DALK_CMD_LIST_DEL = 4,
	DALK_CMD_REMOVE = 5,  /* option, or whole section when e.name is NULL */
	DALK_CMD_RENAME = 6,  /* value = new name */
	DALK_CMD_REORDER = 7, /* value = new position */
};

/* One staged change; e.name is the option name or NULL. */
struct dalk_delta {
	struct dalk_element e;
	enum dalk_command cmd;
	char *section;
	char *value;
};

enum dalk_ptr_flags {
	DALK_LOOKUP_DONE = 1 << 0,     /* dalk_lookup_ptr ran */
	DALK_LOOKUP_COMPLETE = 1 << 1, /* every named part was found */
	DALK_LOOKUP_EXTENDED = 1 << 2, /* the section was given as @type[index] */
};

/*
 * A path into the store: package, section, option (names, any may be NULL)
 * and a value. dalk_lookup_ptr fills p, s, o with what exists and `last`
 * with the deepest element found.
 */
struct dalk_ptr {
	enum dalk_type target; /* the deepest part named */
	int flags;
	struct dalk_package *p;
	struct dalk_section *s;
	struct dalk_option *o;
	struct dalk_element *last;
	const char *package;
	const char *section;
	const char *option;
	const char *value;
};

struct dalk_context *dalk_alloc_context(void);
void dalk_free_context(struct dalk_context *ctx);

int dalk_set_confdir(struct dalk_context *ctx, const char *dir);
int dalk_set_savedir(struct dalk_context *ctx, const char *dir);
int dalk_add_delta_path(struct dalk_context *ctx, const char *dir);

/* Print "<prefix>: <error text>" (and the parse position, or the system's
 * reason of an I/O error) to stderr. */
void dalk_perror(struct dalk_context *ctx, const char *prefix);
/* The same text in a malloc()ed string (NULL when out of memory). */
void dalk_get_errorstr(struct dalk_context *ctx, char **dest, const char *prefix);
/* Text of an error code ("Unknown error" beyond the table). */
const char *dalk_strerror(int err);

/* Load a package with its staged changes; DALK_ERR_DUPLICATE when loaded. */
int dalk_load(struct dalk_context *ctx, const char *name, struct dalk_package **package);
int dalk_unload(struct dalk_context *ctx, struct dalk_package *p);
/* Parse a stream into the package `name` (or the `package` lines of the
 * stream when name is NULL; `single` stops after the first package). */
int dalk_import(struct dalk_context *ctx, FILE *stream, const char *name,
                struct dalk_package **package, bool single);
int dalk_export(struct dalk_context *ctx, FILE *stream, struct dalk_package *p, bool header);
/* Names of the packages in the configuration directory, sorted; one
 * free() releases the NULL-terminated array and its strings. */
int dalk_list_configs(struct dalk_context *ctx, char ***list);

/* Split "package[.section[.option]][=value]" in place into ptr. */
int dalk_parse_ptr(struct dalk_context *ctx, struct dalk_ptr *ptr, char *str);
/* Resolve ptr (parsed from str unless str is NULL), loading the package when
 * needed; with `extended` a section "@type[index]" names the index-th
 * section of that type (negative from the end). Returns 0 even when the
 * section or option does not exist: check ptr->s, ptr->o and the flags. */
int dalk_lookup_ptr(struct dalk_context *ctx, struct dalk_ptr *ptr, char *str, bool extended);
/* The element called `name` in `list` (sections, options, packages). */
int dalk_lookup_next(struct dalk_context *ctx, struct dalk_element **e, struct dalk_list *list,
                     const char *name);

/*
 * Changes. They take a pointer with p set (or a loaded package's name),
 * the section (s or its name), the option name and the value, and record
 * the change for dalk_save.
 */
int dalk_add_section(struct dalk_context *ctx, struct dalk_package *p, const char *type,
                     struct dalk_section **res);
/* Without option: create the named section of type `value` (or retype it);
 * with option: set it to the string `value` (an empty value deletes it). */
int dalk_set(struct dalk_context *ctx, struct dalk_ptr *ptr);
int dalk_add_list(struct dalk_context *ctx, struct dalk_ptr *ptr);
/* Remove every item equal to value from a list option. */
int dalk_del_list(struct dalk_context *ctx, struct dalk_ptr *ptr);
int dalk_delete(struct dalk_context *ctx, struct dalk_ptr *ptr);
/* Rename the section (or the option) to `value`. */
int dalk_rename(struct dalk_context *ctx, struct dalk_ptr *ptr);
int dalk_reorder_section(struct dalk_context *ctx, struct dalk_section *s, int pos);

/* Append the package's unsaved changes to its delta file. */
int dalk_save(struct dalk_context *ctx, struct dalk_package *p);
/* Write the package with its staged changes into the configuration
 * directory (atomically, under the directory's lock) and reload it into
 * *p. With `overwrite` the package is written as it is in memory. */
int dalk_commit(struct dalk_context *ctx, struct dalk_package **p, bool overwrite);
/* Drop the staged changes of the package, or only those of one section or
 * option, and reload the package when it is loaded. */
int dalk_revert(struct dalk_context *ctx, struct dalk_ptr *ptr);

/* Iteration, in file order. */
#define dalk_list_entry(ptr, type) ((type *)(void *)(ptr))
#define dalk_foreach_element(head, e)                                                              \
	for (struct dalk_element *e = dalk_list_entry((head)->next, struct dalk_element);          \
	     &e->list != (head); e = dalk_list_entry(e->list.next, struct dalk_element))
#define dalk_foreach_element_safe(head, tmp, e)                                                    \
	for (struct dalk_element *e = dalk_list_entry((head)->next, struct dalk_element),          \
	                         *tmp = dalk_list_entry(e->list.next, struct dalk_element);        \
	     &e->list != (head);                                                                   \
	     e = tmp, tmp = dalk_list_entry(e->list.next, struct dalk_element))
#define dalk_to_package(e) ((struct dalk_package *)(e))
#define dalk_to_section(e) ((struct dalk_section *)(e))
#define dalk_to_option(e) ((struct dalk_option *)(e))
#define dalk_to_delta(e) ((struct dalk_delta *)(e))
#define dalk_foreach_section(p, s)                                                                 \
	for (struct dalk_section *s = dalk_list_entry((p)->sections.next, struct dalk_section);    \
	     &s->e.list != &(p)->sections;                                                         \
	     s = dalk_list_entry(s->e.list.next, struct dalk_section))
#define dalk_foreach_option(s, o)                                                                  \
	for (struct dalk_option *o = dalk_list_entry((s)->options.next, struct dalk_option);       \
	     &o->e.list != &(s)->options; o = dalk_list_entry(o->e.list.next, struct dalk_option))
#define dalk_foreach_item(o, e) dalk_foreach_element(&(o)->v.list, e)

static inline bool dalk_list_empty(const struct dalk_list *l)
{
	return l->next == l;
}

static inline struct dalk_section *dalk_lookup_section(struct dalk_context *ctx,
                                                       struct dalk_package *p, const char *name)
{
	struct dalk_element *e = NULL;
	if (!p || dalk_lookup_next(ctx, &e, &p->sections, name))
		return NULL;
	return dalk_to_section(e);
}

static inline struct dalk_option *dalk_lookup_option(struct dalk_context *ctx,
                                                     struct dalk_section *s, const char *name)
{
	struct dalk_element *e = NULL;
	if (!s || dalk_lookup_next(ctx, &e, &s->options, name))
		return NULL;
	return dalk_to_option(e);
}

/* A string option's value, NULL for lists and absent options. */
static inline const char *dalk_lookup_option_string(struct dalk_context *ctx,
                                                    struct dalk_section *s, const char *name)
{
	struct dalk_option *o = dalk_lookup_option(ctx, s, name);
	return o && o->type == DALK_TYPE_STRING ? o->v.string : NULL;
}

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
