/*
 * A list whose walk survives the callback deleting any entry, the current
 * one included, or adding entries. Each walk in progress is recorded on the
 * entry it will visit next; deleting that entry moves the walk on.
 */
#ifndef LIBSARN_SAFE_LIST_H
#define LIBSARN_SAFE_LIST_H

#include <libsarn/list.h>

#ifdef __cplusplus
extern "C" {
#endif

struct safe_list_iterator;

struct safe_list {
	struct list_head list;
	struct safe_list_iterator *i; /* walks whose next entry is this one */
};

#define SAFE_LIST_INIT(name)                                                                       \
	{                                                                                          \
		LIST_HEAD_INIT(name.list), NULL                                                    \
	}
#define SAFE_LIST(name) struct safe_list name = SAFE_LIST_INIT(name)

static inline void INIT_SAFE_LIST(struct safe_list *head)
{
	INIT_LIST_HEAD(&head->list);
	head->i = NULL;
}

static inline bool safe_list_empty(const struct safe_list *head)
{
	return list_empty(&head->list);
}

/* Calls cb(ctx, entry) for each entry in order; stops at and returns the
 * first non-zero result, 0 after the last entry. */
int safe_list_for_each(struct safe_list *head, int (*cb)(void *ctx, struct safe_list *entry),
                       void *ctx);
void safe_list_add(struct safe_list *entry, struct safe_list *head);       /* at the end */
void safe_list_add_first(struct safe_list *entry, struct safe_list *head); /* at the front */
void safe_list_del(struct safe_list *entry);

#ifdef __cplusplus
}
#endif

#endif
