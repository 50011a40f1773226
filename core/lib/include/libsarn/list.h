/*
 * Intrusive doubly linked list: records embed a `struct list_head` and are
 * linked through it, so linking never allocates. An empty list is a head
 * that points at itself.
 */
#ifndef LIBSARN_LIST_H
#define LIBSARN_LIST_H

#include <libsarn/container_of.h>

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct list_head {
	struct list_head *next;
	struct list_head *prev;
};

#define LIST_HEAD_INIT(name)                                                                       \
	{                                                                                          \
		&(name), &(name)                                                                   \
	}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list;
	list->prev = list;
}

static inline bool list_empty(const struct list_head *head)
{
	return head->next == head;
}

static inline bool list_is_first(const struct list_head *list, const struct list_head *head)
{
	return list->prev == head;
}

static inline bool list_is_last(const struct list_head *list, const struct list_head *head)
{
	return list->next == head;
}

static inline void _list_insert(struct list_head *entry, struct list_head *prev,
                                struct list_head *next)
{
	next->prev = entry;
	entry->next = next;
	entry->prev = prev;
	prev->next = entry;
}

/* Inserts `entry` right after `head` (at the front of the list). */
static inline void list_add(struct list_head *entry, struct list_head *head)
{
	_list_insert(entry, head, head->next);
}

/* Inserts `entry` right before `head` (at the end of the list). */
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
	_list_insert(entry, head->prev, head);
}

/* Unlinks `entry` and leaves it an empty list, so deleting twice is harmless. */
static inline void list_del(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	entry->prev->next = entry->next;
	INIT_LIST_HEAD(entry);
}

#define list_del_init list_del

static inline void list_move(struct list_head *entry, struct list_head *head)
{
	list_del(entry);
	list_add(entry, head);
}

static inline void list_move_tail(struct list_head *entry, struct list_head *head)
{
	list_del(entry);
	list_add_tail(entry, head);
}

/* Appends every entry of `list` to `head` and leaves `list` empty. */
static inline void list_splice_tail_init(struct list_head *list, struct list_head *head)
{
	if (list_empty(list))
		return;
	struct list_head *first = list->next, *last = list->prev;
	first->prev = head->prev;
	head->prev->next = first;
	last->next = head;
	head->prev = last;
	INIT_LIST_HEAD(list);
}

#define list_entry(ptr, type, member) container_of(ptr, type, member)
#define list_first_entry(ptr, type, member) list_entry((ptr)->next, type, member)
#define list_last_entry(ptr, type, member) list_entry((ptr)->prev, type, member)

#define list_for_each(p, head) for ((p) = (head)->next; (p) != (head); (p) = (p)->next)
#define list_for_each_safe(p, n, head)                                                             \
	for ((p) = (head)->next, (n) = (p)->next; (p) != (head); (p) = (n), (n) = (p)->next)

#define list_for_each_entry(p, head, member)                                                       \
	for ((p) = container_of((head)->next, __typeof__(*(p)), member); &(p)->member != (head);   \
	     (p) = container_of((p)->member.next, __typeof__(*(p)), member))

#define list_for_each_entry_reverse(p, head, member)                                               \
	for ((p) = container_of((head)->prev, __typeof__(*(p)), member); &(p)->member != (head);   \
	     (p) = container_of((p)->member.prev, __typeof__(*(p)), member))

/* Survives deleting the current entry (not others) inside the loop body. */
#define list_for_each_entry_safe(p, n, head, member)                                               \
	for ((p) = container_of((head)->next, __typeof__(*(p)), member),                           \
	    (n) = container_of((p)->member.next, __typeof__(*(p)), member);                        \
	     &(p)->member != (head);                                                               \
	     (p) = (n), (n) = container_of((n)->member.next, __typeof__(*(n)), member))

#ifdef __cplusplus
}
#endif

#endif
