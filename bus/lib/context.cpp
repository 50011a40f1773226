// Contexts: connect, reconnect, free; status texts.
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vesk
{
int id_compare(const void *a, const void *b, void *p);
}

namespace
{

const char *const status_text[] = {
        "Success",           "Invalid command",   "Invalid argument",
        "Method not found",  "Not found",         "No response",
        "Permission denied", "Request timed out", "Operation not supported",
        "Unknown error",     "Connection failed",
};

void init_context(vesk_context *ctx)
{
	memset(ctx, 0, sizeof(*ctx));
	ctx->sock.fd = -1;
	avl_init(&ctx->objects, vesk::id_compare, false, nullptr);
	INIT_LIST_HEAD(&ctx->requests);
	INIT_LIST_HEAD(&ctx->pending);
	INIT_LIST_HEAD(&ctx->out);
	INIT_LIST_HEAD(&ctx->in_fds);
}

void drop_pending(vesk_context *ctx)
{
	while (!list_empty(&ctx->pending)) {
		vesk_msg *m = list_first_entry(&ctx->pending, vesk_msg, list);
		list_del(&m->list);
		vesk::free_msg(m);
	}
}

} // namespace

extern "C" VESK_EXPORT const char *vesk_strerror(int status)
{
	// One buffer, as for strerror: the text of an unknown code is formatted.
	static char unknown[32];
	if (status >= 0 && status <= VESK_STATUS_LAST)
		return status_text[status];
	snprintf(unknown, sizeof(unknown), "Unknown error: %d", status);
	return unknown;
}

extern "C" VESK_EXPORT struct vesk_context *vesk_connect(const char *path)
{
	auto *ctx = static_cast<vesk_context *>(malloc(sizeof(vesk_context)));
	if (!ctx)
		return nullptr;
	init_context(ctx);
	ctx->sock_path = strdup(path ? path : VESK_DEFAULT_SOCKET);
	if (!ctx->sock_path || vesk::open_connection(ctx, ctx->sock_path) < 0) {
		int saved = errno;
		vesk_free(ctx);
		errno = saved;
		return nullptr;
	}
	return ctx;
}

extern "C" VESK_EXPORT int vesk_reconnect(struct vesk_context *ctx, const char *path)
{
	if (path) {
		char *p = strdup(path);
		if (!p)
			return VESK_STATUS_UNKNOWN_ERROR;
		free(ctx->sock_path);
		ctx->sock_path = p;
	}
	vesk::close_connection(ctx);
	vesk::fail_requests(ctx, VESK_STATUS_CONNECTION_FAILED);
	drop_pending(ctx);
	if (vesk::open_connection(ctx, ctx->sock_path) < 0)
		return VESK_STATUS_CONNECTION_FAILED;
	if (ctx->in_loop)
		vesk_add_sloop(ctx);

	// Register everything again; ids change, so rebuild the tree.
	// Unlinked into a plain list first: registering re-inserts them.
	LIST_HEAD(objs);
	vesk_object *obj, *tmp;
	avl_for_each_element_safe(&ctx->objects, obj, avl, tmp)
	{
		avl_delete(&ctx->objects, &obj->avl);
		obj->registered = false;
		list_add_tail(&obj->avl.list, &objs);
	}
	int ret = VESK_STATUS_OK;
	while (!list_empty(&objs)) {
		vesk_object *o = container_of(objs.next, vesk_object, avl.list);
		list_del(&o->avl.list);
		o->has_subscribers = false;
		int r = vesk::register_object(ctx, o);
		if (r) {
			ret = r;
			continue;
		}
		if (o->kind != VESK_KIND_EVENT)
			continue;
		auto *ev = container_of(o, vesk_event_handler, obj);
		vesk_pattern *p;
		list_for_each_entry(p, &ev->patterns,
		                    list) if (int lr = vesk::listen_pattern(ctx, ev, p->pattern))
		        ret = lr;
	}
	return ret;
}

extern "C" VESK_EXPORT void vesk_free(struct vesk_context *ctx)
{
	if (!ctx)
		return;
	sloop_timeout_cancel(&ctx->pending_timer);
	vesk::close_connection(ctx);
	// Requests still open are forgotten without callbacks: their owners
	// are tearing down too.
	while (!list_empty(&ctx->requests))
		vesk_abort_request(ctx, list_first_entry(&ctx->requests, vesk_request, list));
	drop_pending(ctx);
	vesk_object *obj, *tmp;
	avl_for_each_element_safe(&ctx->objects, obj, avl, tmp)
	{
		avl_delete(&ctx->objects, &obj->avl);
		obj->registered = false;
		if (obj->kind == VESK_KIND_EVENT) {
			auto *ev = container_of(obj, vesk_event_handler, obj);
			while (!list_empty(&ev->patterns)) {
				vesk_pattern *p =
				        list_first_entry(&ev->patterns, vesk_pattern, list);
				list_del(&p->list);
				free(p);
			}
		}
	}
	free(ctx->rbuf);
	free(ctx->sock_path);
	free(ctx);
}
