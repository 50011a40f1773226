// What the daemon does with each message type.
#include "acl.h"
#include "bus.h"
#include "quota.h"

#include <libsarn/blobval.h>

#include <cstring>
#include <unistd.h>

namespace
{

// A caller whose calls stay unanswered (their owners keep them deferred)
// loses the bookkeeping of its oldest ones beyond this many, instead of
// growing without bound.
constexpr size_t max_calls_per_client = 512;

const char *str(blob_attr *a)
{
	return a ? static_cast<const char *>(blob_data(a)) : nullptr;
}

uint32_t u32(blob_attr *a)
{
	return a ? blob_get_u32(a) : 0;
}

// Copies a nested attribute (DATA, SIGNATURE) under its own id.
void put_data(blob_buf *b, const blob_attr *a)
{
	blob_put(b, int(blob_id(a)), blob_data(a), blob_len(a));
}

bool privileged(const client *c)
{
	return c->uid == 0;
}

// An object of `c`, or NULL.
object *own_object(client *c, blob_attr *id)
{
	object *o = bus_object(u32(id));
	return o && o->owner == c ? o : nullptr;
}

bool valid_path(const char *p)
{
	if (!p || !*p || strlen(p) > 255)
		return false;
	for (; *p; p++)
		if ((unsigned char)*p <= ' ' || *p == '*')
			return false;
	return true;
}

bool has_method(const object *o, const char *method)
{
	if (o->signature.empty())
		return true;
	auto *sig = reinterpret_cast<const blob_attr *>(o->signature.data());
	const blob_attr *pos;
	size_t rem;
	blob_for_each_attr(pos, sig, rem) if (blobval_check_attr(pos, true) &&
	                                      !strcmp(blobval_name(pos), method)) return true;
	return false;
}

void subscribers_changed(object *target)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_put_u32(&b, VESK_ATTR_OBJID, target->id);
	blob_put_u8(&b, VESK_ATTR_ACTIVE, !target->subscribers.empty());
	client_send(target->owner, VESK_MSG_SUBSCRIBERS, 0, 0, b.head, -1);
	blob_buf_free(&b);
}

void object_event(const char *name, const object *o)
{
	blob_buf b{};
	blob_buf_init(&b, VESK_ATTR_DATA);
	blobval_add_u32(&b, "id", o->id);
	blobval_add_string(&b, "path", o->path.c_str());
	event_broadcast(name, b.head);
	blob_buf_free(&b);
}

void do_lookup(client *c, const vesk_msghdr &hdr, blob_attr **tb)
{
	const char *pattern = str(tb[VESK_ATTR_OBJPATH]);
	bool found = false;
	blob_buf b{};
	for (auto &[path, o] : the_bus.paths) {
		if (!vesk_proto_match(pattern, path.c_str()))
			continue;
		found = true;
		blob_buf_init(&b, 0);
		blob_put_string(&b, VESK_ATTR_OBJPATH, path.c_str());
		blob_put_u32(&b, VESK_ATTR_OBJID, o->id);
		blob_put_u32(&b, VESK_ATTR_OBJTYPE, o->id);
		if (!o->signature.empty())
			put_data(&b, reinterpret_cast<const blob_attr *>(o->signature.data()));
		client_send(c, VESK_MSG_DATA, hdr.seq, 0, b.head, -1);
		if (c->dead)
			break;
	}
	blob_buf_free(&b);
	client_status(c, hdr.seq, 0, found ? VESK_STATUS_OK : VESK_STATUS_NOT_FOUND);
}

void do_invoke(client *c, const vesk_msghdr &hdr, blob_attr **tb, int fd)
{
	uint32_t id = u32(tb[VESK_ATTR_OBJID]);
	const char *method = str(tb[VESK_ATTR_METHOD]);
	bool no_reply = tb[VESK_ATTR_NO_REPLY] && blob_get_u8(tb[VESK_ATTR_NO_REPLY]);
	int status = VESK_STATUS_OK;
	object *o = bus_object(id);
	if (!method)
		status = VESK_STATUS_INVALID_ARGUMENT;
	else if (!o)
		status = VESK_STATUS_NOT_FOUND;
	else if (!privileged(c) && !acl_may_call(c->user, o->path, method))
		status = VESK_STATUS_PERMISSION_DENIED;
	else if (!has_method(o, method))
		status = VESK_STATUS_METHOD_NOT_FOUND;
	if (status) {
		if (fd >= 0)
			close(fd);
		if (!no_reply)
			client_status(c, hdr.seq, id, status);
		return;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_put_u32(&b, VESK_ATTR_OBJID, id);
	blob_put_string(&b, VESK_ATTR_METHOD, method);
	if (tb[VESK_ATTR_DATA])
		put_data(&b, tb[VESK_ATTR_DATA]);
	blob_put_string(&b, VESK_ATTR_USER, c->user.c_str());
	if (no_reply)
		blob_put_u8(&b, VESK_ATTR_NO_REPLY, 1);
	size_t len = VESK_MSG_HDRLEN + blob_raw_len(b.head);
	if (!quota_call_fits(c, o->owner, len, !no_reply)) {
		blob_buf_free(&b);
		if (fd >= 0)
			close(fd);
		if (!no_reply)
			client_status(c, hdr.seq, id, VESK_STATUS_UNKNOWN_ERROR);
		return;
	}
	if (!no_reply &&
	    the_bus.calls.emplace(call_key{c->id, hdr.seq, id}, call_rec{o->owner->id, c->uid, len})
	            .second) {
		c->live_calls++;
		c->inflight += len;
		usage_of(c->uid).inflight += len;
		c->calls.emplace_back(hdr.seq, id);
		while (!c->calls.empty()) {
			auto [oseq, oid] = c->calls.front();
			auto it = the_bus.calls.find({c->id, oseq, oid});
			if (it != the_bus.calls.end() && c->live_calls <= max_calls_per_client)
				break;
			c->calls.pop_front();
			if (it != the_bus.calls.end())
				bus_call_erase(it);
		}
	}
	client_send(o->owner, VESK_MSG_INVOKE, hdr.seq, c->id, b.head, fd);
	blob_buf_free(&b);
}

// DATA and STATUS from an object's owner, for a call in flight.
void do_reply(client *c, const vesk_msghdr &hdr, blob_attr **tb, int fd)
{
	uint32_t id = u32(tb[VESK_ATTR_OBJID]);
	auto it = the_bus.calls.find({hdr.peer, hdr.seq, id});
	client *caller = bus_client(hdr.peer);
	if (it == the_bus.calls.end() || it->second.owner != c->id || !caller) {
		if (fd >= 0)
			close(fd);
		return;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (hdr.type == VESK_MSG_STATUS) {
		blob_put_u32(&b, VESK_ATTR_STATUS, u32(tb[VESK_ATTR_STATUS]));
		bus_call_erase(it);
	} else if (tb[VESK_ATTR_DATA]) {
		put_data(&b, tb[VESK_ATTR_DATA]);
	}
	blob_put_u32(&b, VESK_ATTR_OBJID, id);
	client_send(caller, hdr.type, hdr.seq, id, b.head, hdr.type == VESK_MSG_STATUS ? fd : -1);
	if (hdr.type != VESK_MSG_STATUS && fd >= 0)
		close(fd);
	blob_buf_free(&b);
}

void do_add_object(client *c, const vesk_msghdr &hdr, blob_attr **tb)
{
	const char *path = str(tb[VESK_ATTR_OBJPATH]);
	int status = VESK_STATUS_OK;
	if (path && !valid_path(path))
		status = VESK_STATUS_INVALID_ARGUMENT;
	else if (path && the_bus.paths.count(path))
		status = VESK_STATUS_INVALID_ARGUMENT;
	else if (path && !privileged(c) && !acl_may_publish(c->user, path))
		status = VESK_STATUS_PERMISSION_DENIED;
	if (status) {
		client_status(c, hdr.seq, 0, status);
		return;
	}
	auto *o = new object();
	o->id = bus_new_id();
	o->owner = c;
	if (path)
		o->path = path;
	if (blob_attr *sig = tb[VESK_ATTR_SIGNATURE]) {
		auto *p = reinterpret_cast<const uint8_t *>(sig);
		o->signature.assign(p, p + blob_raw_len(sig));
	}
	the_bus.objects[o->id] = o;
	if (path)
		the_bus.paths[o->path] = o;
	c->objects.insert(o->id);

	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_put_u32(&b, VESK_ATTR_OBJID, o->id);
	blob_put_u32(&b, VESK_ATTR_OBJTYPE, o->id);
	client_send(c, VESK_MSG_DATA, hdr.seq, 0, b.head, -1);
	blob_buf_free(&b);
	client_status(c, hdr.seq, 0, VESK_STATUS_OK);
	if (path)
		object_event("vesk.object.add", o);
}

void do_subscribe(client *c, const vesk_msghdr &hdr, blob_attr **tb, bool on)
{
	object *s = own_object(c, tb[VESK_ATTR_OBJID]);
	object *target = bus_object(u32(tb[VESK_ATTR_TARGET]));
	if (!s || !target) {
		client_status(c, hdr.seq, 0,
		              s ? VESK_STATUS_NOT_FOUND : VESK_STATUS_INVALID_ARGUMENT);
		return;
	}
	bool was = !target->subscribers.empty();
	if (on) {
		target->subscribers.insert(s->id);
		s->watching.insert(target->id);
	} else {
		target->subscribers.erase(s->id);
		s->watching.erase(target->id);
	}
	client_status(c, hdr.seq, 0, VESK_STATUS_OK);
	if (was != !target->subscribers.empty())
		subscribers_changed(target);
}

void do_notify(client *c, const vesk_msghdr &hdr, blob_attr **tb)
{
	object *o = own_object(c, tb[VESK_ATTR_OBJID]);
	const char *type = str(tb[VESK_ATTR_METHOD]);
	bool no_reply = tb[VESK_ATTR_NO_REPLY] && blob_get_u8(tb[VESK_ATTR_NO_REPLY]);
	if (!o || !type) {
		if (!no_reply)
			client_status(c, hdr.seq, 0, VESK_STATUS_INVALID_ARGUMENT);
		return;
	}
	blob_buf b{};
	for (uint32_t sid : o->subscribers) {
		object *s = bus_object(sid);
		if (!s)
			continue;
		blob_buf_init(&b, 0);
		blob_put_u32(&b, VESK_ATTR_OBJID, sid);
		blob_put_string(&b, VESK_ATTR_METHOD, type);
		if (tb[VESK_ATTR_DATA])
			put_data(&b, tb[VESK_ATTR_DATA]);
		blob_put_u8(&b, VESK_ATTR_NO_REPLY, 1);
		client_send(s->owner, VESK_MSG_INVOKE, 0, c->id, b.head, -1);
	}
	blob_buf_free(&b);
	if (!no_reply)
		client_status(c, hdr.seq, 0, VESK_STATUS_OK);
}

void do_listen(client *c, const vesk_msghdr &hdr, blob_attr **tb)
{
	object *o = own_object(c, tb[VESK_ATTR_OBJID]);
	const char *pattern = str(tb[VESK_ATTR_PATTERN]);
	if (!o || !pattern || !o->path.empty()) {
		client_status(c, hdr.seq, 0, VESK_STATUS_INVALID_ARGUMENT);
		return;
	}
	o->patterns.emplace_back(pattern);
	client_status(c, hdr.seq, 0, VESK_STATUS_OK);
}

void do_send_event(client *c, const vesk_msghdr &hdr, blob_attr **tb)
{
	const char *name = str(tb[VESK_ATTR_METHOD]);
	int status = VESK_STATUS_OK;
	if (!name || !*name)
		status = VESK_STATUS_INVALID_ARGUMENT;
	else if (!privileged(c) && !acl_may_send(c->user, name))
		status = VESK_STATUS_PERMISSION_DENIED;
	if (!status)
		event_broadcast(name, tb[VESK_ATTR_DATA]);
	client_status(c, hdr.seq, 0, status);
}

} // namespace

void event_broadcast(const char *name, const blob_attr *data)
{
	blob_buf b{};
	for (auto &[id, o] : the_bus.objects) {
		bool hit = false;
		for (auto &p : o->patterns)
			if (vesk_proto_match(p.c_str(), name)) {
				hit = true;
				break;
			}
		if (!hit || o->owner->dead)
			continue;
		// Events may carry secrets (Wi-Fi keys): other users get only what
		// their ACL lets them listen to, and registering a pattern tells
		// them nothing either way.
		if (!privileged(o->owner) && !acl_may_listen(o->owner->user, name))
			continue;
		blob_buf_init(&b, 0);
		blob_put_u32(&b, VESK_ATTR_OBJID, id);
		blob_put_string(&b, VESK_ATTR_METHOD, name);
		if (data)
			blob_put(&b, VESK_ATTR_DATA, blob_data(data), blob_len(data));
		client_send(o->owner, VESK_MSG_EVENT, 0, 0, b.head, -1);
	}
	blob_buf_free(&b);
}

void object_remove(object *o)
{
	the_bus.objects.erase(o->id);
	if (!o->path.empty())
		the_bus.paths.erase(o->path);
	o->owner->objects.erase(o->id);
	// Subscribers learn that the object went away.
	blob_buf b{};
	for (uint32_t sid : o->subscribers) {
		object *s = bus_object(sid);
		if (!s)
			continue;
		s->watching.erase(o->id);
		blob_buf_init(&b, 0);
		blob_put_u32(&b, VESK_ATTR_OBJID, sid);
		blob_put_u32(&b, VESK_ATTR_TARGET, o->id);
		client_send(s->owner, VESK_MSG_UNSUBSCRIBE, 0, 0, b.head, -1);
	}
	blob_buf_free(&b);
	// A subscriber that goes away stops counting for what it watched.
	for (uint32_t tid : o->watching) {
		object *t = bus_object(tid);
		if (!t)
			continue;
		t->subscribers.erase(o->id);
		if (t->subscribers.empty())
			subscribers_changed(t);
	}
	// Calls in flight to it get their answer now.
	for (auto it = the_bus.calls.begin(); it != the_bus.calls.end();) {
		auto [caller, seq, objid] = it->first;
		if (objid != o->id) {
			++it;
			continue;
		}
		if (client *cl = bus_client(caller))
			client_status(cl, seq, objid, VESK_STATUS_NO_DATA);
		it = bus_call_erase(it);
	}
	if (!o->path.empty())
		object_event("vesk.object.remove", o);
	delete o;
}

void handle_message(client *c, const vesk_msghdr &hdr, blob_attr **tb, int fd)
{
	// Only calls and their answers carry descriptors.
	if (fd >= 0 && hdr.type != VESK_MSG_INVOKE && hdr.type != VESK_MSG_STATUS) {
		close(fd);
		fd = -1;
	}
	switch (hdr.type) {
	case VESK_MSG_LOOKUP:
		do_lookup(c, hdr, tb);
		break;
	case VESK_MSG_INVOKE:
		do_invoke(c, hdr, tb, fd);
		break;
	case VESK_MSG_STATUS:
	case VESK_MSG_DATA:
		do_reply(c, hdr, tb, fd);
		break;
	case VESK_MSG_ADD_OBJECT:
		do_add_object(c, hdr, tb);
		break;
	case VESK_MSG_REMOVE_OBJECT:
		if (object *o = own_object(c, tb[VESK_ATTR_OBJID])) {
			object_remove(o);
			client_status(c, hdr.seq, 0, VESK_STATUS_OK);
		} else {
			client_status(c, hdr.seq, 0, VESK_STATUS_NOT_FOUND);
		}
		break;
	case VESK_MSG_SUBSCRIBE:
	case VESK_MSG_UNSUBSCRIBE:
		do_subscribe(c, hdr, tb, hdr.type == VESK_MSG_SUBSCRIBE);
		break;
	case VESK_MSG_NOTIFY:
		do_notify(c, hdr, tb);
		break;
	case VESK_MSG_LISTEN:
		do_listen(c, hdr, tb);
		break;
	case VESK_MSG_SEND_EVENT:
		do_send_event(c, hdr, tb);
		break;
	default:
		client_status(c, hdr.seq, 0, VESK_STATUS_INVALID_COMMAND);
		break;
	}
}
