// Published objects and incoming calls; replies and deferred replies.
#include "internal.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

struct blob_buf obj_buf;

// The object type as the daemon keeps it: method -> {argument: type}.
void put_signature(blob_buf *b, const vesk_object_type *type)
{
	void *sig = blob_nest_start(b, VESK_ATTR_SIGNATURE);
	for (int i = 0; type && i < type->n_methods; i++) {
		const vesk_method *m = &type->methods[i];
		void *t = blobval_open_table(b, m->name);
		for (int j = 0; j < m->n_policy; j++)
			if (m->policy[j].name)
				blobval_add_u32(b, m->policy[j].name, uint32_t(m->policy[j].type));
		blobval_close_table(b, t);
	}
	blob_nest_end(b, sig);
}

void add_data_reply(vesk_request *req, int, blob_attr *body)
{
	blob_attr *tb[VESK_ATTR_MAX];
	if (!vesk_proto_parse(body, blob_raw_len(body), tb) || !tb[VESK_ATTR_OBJID])
		return;
	*static_cast<uint32_t *>(req->priv) = blob_get_u32(tb[VESK_ATTR_OBJID]);
}

int simple_request(vesk_context *ctx, int type, const blob_attr *body, vesk_data_handler_t cb,
                   void *priv)
{
	vesk_request req;
	vesk::request_init(ctx, &req, 0);
	int ret = vesk::start_request(ctx, &req, type, body, 0, -1);
	if (ret)
		return ret;
	req.raw_data = true;
	req.data_cb = cb;
	req.priv = priv;
	ret = vesk::wait_request(ctx, &req, 0);
	if (req.registered)
		vesk_abort_request(ctx, &req);
	return ret;
}

int id_cmp(const void *a, const void *b, void *)
{
	uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
	return x < y ? -1 : x > y;
}

void send_status(vesk_context *ctx, vesk_request_data *req, int ret)
{
	if (req->no_reply) {
		if (req->reply_fd >= 0)
			close(req->reply_fd);
		req->reply_fd = -1;
		return;
	}
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_STATUS, uint32_t(ret));
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, req->object);
	vesk::send_msg(ctx, VESK_MSG_STATUS, req->seq, req->peer, obj_buf.head, req->reply_fd);
	req->reply_fd = -1;
}

} // namespace

namespace vesk
{

int id_compare(const void *a, const void *b, void *p)
{
	return id_cmp(a, b, p);
}

vesk_object *find_object(vesk_context *ctx, uint32_t id)
{
	avl_node *n = avl_find(&ctx->objects, &id);
	return n ? container_of(n, vesk_object, avl) : nullptr;
}

int register_object(vesk_context *ctx, vesk_object *obj)
{
	blob_buf_init(&obj_buf, 0);
	if (obj->name)
		blob_put_string(&obj_buf, VESK_ATTR_OBJPATH, obj->name);
	if (obj->type)
		put_signature(&obj_buf, obj->type);
	uint32_t id = 0;
	int ret = simple_request(ctx, VESK_MSG_ADD_OBJECT, obj_buf.head, add_data_reply, &id);
	if (ret)
		return ret;
	if (!id)
		return VESK_STATUS_UNKNOWN_ERROR;
	obj->id = id;
	obj->avl.key = &obj->id;
	avl_insert(&ctx->objects, &obj->avl);
	obj->registered = true;
	return VESK_STATUS_OK;
}

int listen_pattern(vesk_context *ctx, vesk_event_handler *ev, const char *pattern)
{
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, ev->obj.id);
	blob_put_string(&obj_buf, VESK_ATTR_PATTERN, pattern);
	return simple_request(ctx, VESK_MSG_LISTEN, obj_buf.head, nullptr, nullptr);
}

void handle_invoke(vesk_context *ctx, vesk_msg *msg)
{
	vesk_request_data req;
	memset(&req, 0, sizeof(req));
	req.object = msg->tb[VESK_ATTR_OBJID] ? blob_get_u32(msg->tb[VESK_ATTR_OBJID]) : 0;
	req.peer = msg->hdr.peer;
	req.seq = msg->hdr.seq;
	req.no_reply = msg->tb[VESK_ATTR_NO_REPLY] && blob_get_u8(msg->tb[VESK_ATTR_NO_REPLY]);
	req.fd = msg->fd;
	req.reply_fd = -1;
	req.user = msg->tb[VESK_ATTR_USER]
	                   ? static_cast<const char *>(blob_data(msg->tb[VESK_ATTR_USER]))
	                   : nullptr;
	msg->fd = -1;

	int ret = VESK_STATUS_NOT_FOUND;
	vesk_object *obj = find_object(ctx, req.object);
	const char *method =
	        msg->tb[VESK_ATTR_METHOD]
	                ? static_cast<const char *>(blob_data(msg->tb[VESK_ATTR_METHOD]))
	                : nullptr;
	blob_attr *data = msg->tb[VESK_ATTR_DATA];
	if (obj && method) {
		vesk_handler_t handler = obj->catch_all;
		ret = VESK_STATUS_METHOD_NOT_FOUND;
		for (int i = 0; obj->type && i < obj->type->n_methods; i++)
			if (!strcmp(obj->type->methods[i].name, method)) {
				handler = obj->type->methods[i].handler;
				break;
			}
		// An empty table when the caller sent no arguments.
		blob_buf empty{};
		if (!data) {
			blob_buf_init(&empty, VESK_ATTR_DATA);
			data = empty.head;
		}
		if (handler)
			ret = handler(ctx, obj, &req, method, data);
		blob_buf_free(&empty);
	}
	if (req.fd >= 0)
		close(req.fd); // the handler did not take it
	if (!req.deferred)
		send_status(ctx, &req, ret);
}

void handle_unsubscribe(vesk_context *ctx, vesk_msg *msg)
{
	if (!msg->tb[VESK_ATTR_OBJID] || !msg->tb[VESK_ATTR_TARGET])
		return;
	vesk_object *obj = find_object(ctx, blob_get_u32(msg->tb[VESK_ATTR_OBJID]));
	if (!obj || obj->kind != VESK_KIND_SUBSCRIBER)
		return;
	auto *s = container_of(obj, vesk_subscriber, obj);
	if (s->remove_cb)
		s->remove_cb(ctx, s, blob_get_u32(msg->tb[VESK_ATTR_TARGET]));
}

void handle_subscribers(vesk_context *ctx, vesk_msg *msg)
{
	if (!msg->tb[VESK_ATTR_OBJID] || !msg->tb[VESK_ATTR_ACTIVE])
		return;
	vesk_object *obj = find_object(ctx, blob_get_u32(msg->tb[VESK_ATTR_OBJID]));
	if (!obj)
		return;
	obj->has_subscribers = blob_get_u8(msg->tb[VESK_ATTR_ACTIVE]);
	if (obj->subscribe_cb)
		obj->subscribe_cb(ctx, obj);
}

void handle_event(vesk_context *ctx, vesk_msg *msg)
{
	if (!msg->tb[VESK_ATTR_OBJID] || !msg->tb[VESK_ATTR_METHOD])
		return;
	vesk_object *obj = find_object(ctx, blob_get_u32(msg->tb[VESK_ATTR_OBJID]));
	if (!obj || obj->kind != VESK_KIND_EVENT)
		return;
	auto *ev = container_of(obj, vesk_event_handler, obj);
	blob_buf empty{};
	blob_attr *data = msg->tb[VESK_ATTR_DATA];
	if (!data) {
		blob_buf_init(&empty, VESK_ATTR_DATA);
		data = empty.head;
	}
	if (ev->cb)
		ev->cb(ctx, ev, static_cast<const char *>(blob_data(msg->tb[VESK_ATTR_METHOD])),
		       data);
	blob_buf_free(&empty);
}

} // namespace vesk

extern "C" VESK_EXPORT int vesk_add_object(struct vesk_context *ctx, struct vesk_object *obj)
{
	if (!obj->name || !*obj->name)
		return VESK_STATUS_INVALID_ARGUMENT;
	obj->kind = VESK_KIND_OBJECT;
	obj->catch_all = nullptr;
	obj->has_subscribers = false;
	return vesk::register_object(ctx, obj);
}

extern "C" VESK_EXPORT int vesk_remove_object(struct vesk_context *ctx, struct vesk_object *obj)
{
	if (!obj->registered)
		return VESK_STATUS_INVALID_ARGUMENT;
	avl_delete(&ctx->objects, &obj->avl);
	obj->registered = false;
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, obj->id);
	int ret = simple_request(ctx, VESK_MSG_REMOVE_OBJECT, obj_buf.head, nullptr, nullptr);
	obj->id = 0;
	return ret;
}

extern "C" VESK_EXPORT int vesk_send_reply(struct vesk_context *ctx, struct vesk_request_data *req,
                                           struct blob_attr *msg)
{
	if (req->no_reply)
		return VESK_STATUS_OK;
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, req->object);
	blob_put(&obj_buf, VESK_ATTR_DATA, msg ? blob_data(msg) : nullptr, msg ? blob_len(msg) : 0);
	return vesk::send_msg(ctx, VESK_MSG_DATA, req->seq, req->peer, obj_buf.head, -1);
}

extern "C" VESK_EXPORT void vesk_defer_request(struct vesk_context *ctx,
                                               struct vesk_request_data *req,
                                               struct vesk_request_data *new_req)
{
	req->deferred = true;
	*new_req = *req;
	// The descriptor moves with the request.
	req->fd = -1;
	new_req->deferred = true;
}

extern "C" VESK_EXPORT void vesk_complete_deferred_request(struct vesk_context *ctx,
                                                           struct vesk_request_data *req, int ret)
{
	req->deferred = false;
	if (req->fd >= 0) {
		close(req->fd);
		req->fd = -1;
	}
	send_status(ctx, req, ret);
}

extern "C" VESK_EXPORT int vesk_register_subscriber(struct vesk_context *ctx,
                                                    struct vesk_subscriber *s)
{
	s->obj.name = nullptr;
	s->obj.type = nullptr;
	s->obj.kind = VESK_KIND_SUBSCRIBER;
	s->obj.catch_all = s->cb;
	return vesk::register_object(ctx, &s->obj);
}

extern "C" VESK_EXPORT int vesk_unregister_subscriber(struct vesk_context *ctx,
                                                      struct vesk_subscriber *s)
{
	return vesk_remove_object(ctx, &s->obj);
}

namespace
{

int subscription(vesk_context *ctx, int type, vesk_subscriber *s, uint32_t id)
{
	if (!s->obj.registered)
		return VESK_STATUS_INVALID_ARGUMENT;
	s->obj.catch_all = s->cb;
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, s->obj.id);
	blob_put_u32(&obj_buf, VESK_ATTR_TARGET, id);
	return simple_request(ctx, type, obj_buf.head, nullptr, nullptr);
}

} // namespace

extern "C" VESK_EXPORT int vesk_subscribe(struct vesk_context *ctx, struct vesk_subscriber *s,
                                          uint32_t id)
{
	return subscription(ctx, VESK_MSG_SUBSCRIBE, s, id);
}

extern "C" VESK_EXPORT int vesk_unsubscribe(struct vesk_context *ctx, struct vesk_subscriber *s,
                                            uint32_t id)
{
	return subscription(ctx, VESK_MSG_UNSUBSCRIBE, s, id);
}

extern "C" VESK_EXPORT int vesk_notify(struct vesk_context *ctx, struct vesk_object *obj,
                                       const char *type, struct blob_attr *msg, int timeout)
{
	if (!obj->registered || !type)
		return VESK_STATUS_INVALID_ARGUMENT;
	blob_buf_init(&obj_buf, 0);
	blob_put_u32(&obj_buf, VESK_ATTR_OBJID, obj->id);
	blob_put_string(&obj_buf, VESK_ATTR_METHOD, type);
	blob_put(&obj_buf, VESK_ATTR_DATA, msg ? blob_data(msg) : nullptr, msg ? blob_len(msg) : 0);
	if (timeout < 0) {
		blob_put_u8(&obj_buf, VESK_ATTR_NO_REPLY, 1);
		return vesk::send_msg(ctx, VESK_MSG_NOTIFY, 0, 0, obj_buf.head, -1);
	}
	vesk_request req;
	vesk::request_init(ctx, &req, 0);
	int ret = vesk::start_request(ctx, &req, VESK_MSG_NOTIFY, obj_buf.head, 0, -1);
	if (ret)
		return ret;
	ret = vesk::wait_request(ctx, &req, timeout);
	if (req.registered)
		vesk_abort_request(ctx, &req);
	return ret;
}

extern "C" VESK_EXPORT int vesk_register_event_handler(struct vesk_context *ctx,
                                                       struct vesk_event_handler *ev,
                                                       const char *pattern)
{
	if (!pattern)
		return VESK_STATUS_INVALID_ARGUMENT;
	if (!ev->obj.registered) {
		ev->obj.name = nullptr;
		ev->obj.type = nullptr;
		ev->obj.kind = VESK_KIND_EVENT;
		ev->obj.catch_all = nullptr;
		INIT_LIST_HEAD(&ev->patterns);
		int ret = vesk::register_object(ctx, &ev->obj);
		if (ret)
			return ret;
	}
	int ret = vesk::listen_pattern(ctx, ev, pattern);
	if (ret)
		return ret;
	size_t len = strlen(pattern) + 1;
	auto *p = static_cast<vesk_pattern *>(malloc(sizeof(vesk_pattern) + len));
	if (p) {
		memcpy(p->pattern, pattern, len);
		list_add_tail(&p->list, &ev->patterns);
	}
	return VESK_STATUS_OK;
}

extern "C" VESK_EXPORT int vesk_unregister_event_handler(struct vesk_context *ctx,
                                                         struct vesk_event_handler *ev)
{
	if (!ev->obj.registered)
		return VESK_STATUS_INVALID_ARGUMENT;
	while (!list_empty(&ev->patterns)) {
		vesk_pattern *p = list_first_entry(&ev->patterns, vesk_pattern, list);
		list_del(&p->list);
		free(p);
	}
	return vesk_remove_object(ctx, &ev->obj);
}

extern "C" VESK_EXPORT int vesk_send_event(struct vesk_context *ctx, const char *id,
                                           struct blob_attr *data)
{
	if (!id || !*id)
		return VESK_STATUS_INVALID_ARGUMENT;
	blob_buf_init(&obj_buf, 0);
	blob_put_string(&obj_buf, VESK_ATTR_METHOD, id);
	blob_put(&obj_buf, VESK_ATTR_DATA, data ? blob_data(data) : nullptr,
	         data ? blob_len(data) : 0);
	return simple_request(ctx, VESK_MSG_SEND_EVENT, obj_buf.head, nullptr, nullptr);
}
