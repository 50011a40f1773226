// The daemon's bus objects: network, network.interface (and one object per
// interface), network.device and network.wireless.
#include "interface.h"
#include "wireless.h"

#include <libsarn/ifname.h>
#include <libsarn/slog.h>
#include <libvesk.h>

#include <cstring>

namespace
{

std::map<vesk_object *, interface_object *> iface_objects;

vesk_object make_object(const char *name, const vesk_object_type *type)
{
	vesk_object o{};
	o.name = name;
	o.type = type;
	return o;
}

// Calls that make the daemon run commands or change addresses come only
// from root: the handlers and scripts the daemon itself runs.
bool trusted(vesk_request_data *req)
{
	return req->user && !strcmp(req->user, "root");
}

int reply(vesk_context *ctx, vesk_request_data *req, blob_buf &b)
{
	int ret = vesk_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
	return ret;
}

int interface_notify_proto(interface &iface, vesk_request_data *req, blob_attr *msg)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	if (!iface.proto)
		return VESK_STATUS_NO_DATA;
	return iface.proto->notify(msg);
}

// ---- network ----

int network_reload(vesk_context *, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	config_reload();
	return VESK_STATUS_OK;
}

int network_restart(vesk_context *, vesk_object *, vesk_request_data *req, const char *,
                    blob_attr *)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	for (interface *i : interface_list())
		if (i->autostart || i->config_autostart)
			interface_restart(*i);
	config_reload();
	return VESK_STATUS_OK;
}

bool valid_iface_name(const std::string &n)
{
	if (n.empty() || n.size() > 64)
		return false;
	for (char c : n)
		if (!isalnum((unsigned char)c) && c != '_' && c != '-')
			return false;
	return true;
}

int network_add_dynamic(vesk_context *, vesk_object *, vesk_request_data *req, const char *,
                        blob_attr *msg)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	std::string name = blob_string(blob_member(msg, "name"));
	if (!valid_iface_name(name))
		return VESK_STATUS_INVALID_ARGUMENT;
	interface *old = interface_find(name);
	if (old && !old->dynamic)
		return VESK_STATUS_INVALID_ARGUMENT;
	blob_buf b{};
	blob_buf_init(&b, 0);
	blob_attr *cur;
	size_t rem;
	blobval_for_each_attr(cur, msg, rem)
	{
		if (strcmp(blobval_name(cur), "name"))
			blobval_add_blob(&b, cur);
	}
	if (old) {
		if (!blob_attr_equal(old->config.get(), b.head))
			interface_set_config(*old, b.head);
	} else {
		interface *i = interface_create(name, b.head, true);
		if (i->autostart && i->available)
			interface_set_up(*i);
	}
	blob_buf_free(&b);
	return VESK_STATUS_OK;
}

int network_get_proto_handlers(vesk_context *ctx, vesk_object *, vesk_request_data *req,
                               const char *, blob_attr *)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	for (proto_handler *h : proto_list()) {
		void *t = blobval_open_table(&b, h->name.c_str());
		if (h->no_device)
			blobval_add_bool(&b, "no_device", true);
		blobval_close_table(&b, t);
	}
	return reply(ctx, req, b);
}

const vesk_method network_methods[] = {
        VESK_METHOD_NOARG("reload", network_reload),
        VESK_METHOD_NOARG("restart", network_restart),
        VESK_METHOD_NOARG("add_dynamic", network_add_dynamic),
        VESK_METHOD_NOARG("get_proto_handlers", network_get_proto_handlers),
};
const vesk_object_type network_type = VESK_OBJECT_TYPE("network", network_methods);
vesk_object network_obj = make_object("network", &network_type);

// ---- network.interface ----

int iface_dump(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	interface_dump_all(&b);
	return reply(ctx, req, b);
}

interface *named_iface(blob_attr *msg)
{
	return interface_find(blob_string(blob_member(msg, "interface")));
}

int iface_main_notify(vesk_context *, vesk_object *, vesk_request_data *req, const char *,
                      blob_attr *msg)
{
	interface *i = named_iface(msg);
	if (!i)
		return VESK_STATUS_NOT_FOUND;
	return interface_notify_proto(*i, req, msg);
}

const vesk_method iface_main_methods[] = {
        VESK_METHOD_NOARG("dump", iface_dump),
        VESK_METHOD_NOARG("notify_proto", iface_main_notify),
};
const vesk_object_type iface_main_type = VESK_OBJECT_TYPE("network.interface", iface_main_methods);
vesk_object iface_main_obj = make_object("network.interface", &iface_main_type);

// ---- network.interface.<name> ----

interface *obj_iface(vesk_object *obj)
{
	auto it = iface_objects.find(obj);
	return it == iface_objects.end() ? nullptr : it->second->iface;
}

int iface_status(vesk_context *ctx, vesk_object *obj, vesk_request_data *req, const char *,
                 blob_attr *)
{
	interface *i = obj_iface(obj);
	if (!i)
		return VESK_STATUS_NOT_FOUND;
	blob_buf b{};
	blob_buf_init(&b, 0);
	interface_dump_status(&b, *i);
	return reply(ctx, req, b);
}

// up, down and renew
int iface_control(vesk_context *, vesk_object *obj, vesk_request_data *req, const char *method,
                  blob_attr *)
{
	interface *i = obj_iface(obj);
	if (!i)
		return VESK_STATUS_NOT_FOUND;
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	if (!strcmp(method, "up"))
		interface_set_up(*i);
	else if (!strcmp(method, "down"))
		interface_set_down(*i);
	else
		interface_renew(*i);
	return VESK_STATUS_OK;
}

int iface_notify(vesk_context *, vesk_object *obj, vesk_request_data *req, const char *,
                 blob_attr *msg)
{
	interface *i = obj_iface(obj);
	if (!i)
		return VESK_STATUS_NOT_FOUND;
	return interface_notify_proto(*i, req, msg);
}

int iface_device(vesk_context *, vesk_object *obj, vesk_request_data *req, const char *method,
                 blob_attr *msg)
{
	interface *i = obj_iface(obj);
	if (!i)
		return VESK_STATUS_NOT_FOUND;
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	std::string name = blob_string(blob_member(msg, "name"));
	device *br = i->main_dev.dev;
	if (name.empty() || !br || !br->type->bridge)
		return VESK_STATUS_INVALID_ARGUMENT;
	if (!strcmp(method, "add_device"))
		bridge_member_attach(*br, name, true);
	else
		bridge_member_detach(*br, name);
	return VESK_STATUS_OK;
}

const vesk_method iface_methods[] = {
        VESK_METHOD_NOARG("status", iface_status),
        VESK_METHOD_NOARG("up", iface_control),
        VESK_METHOD_NOARG("down", iface_control),
        VESK_METHOD_NOARG("renew", iface_control),
        VESK_METHOD_NOARG("notify_proto", iface_notify),
        VESK_METHOD_NOARG("add_device", iface_device),
        VESK_METHOD_NOARG("remove_device", iface_device),
};
const vesk_object_type iface_type = VESK_OBJECT_TYPE("network.interface", iface_methods);

// ---- network.device ----

int dev_status(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
               blob_attr *msg)
{
	std::string name = blob_string(blob_member(msg, "name"));
	blob_buf b{};
	blob_buf_init(&b, 0);
	if (name.empty()) {
		device_dump_all(&b);
		return reply(ctx, req, b);
	}
	device *dev = device_find(name);
	if (!dev) {
		// A kernel device nobody configured: report it as it is.
		if (!ifname_valid(name.c_str()) || !system_if_exists(name.c_str())) {
			blob_buf_free(&b);
			return VESK_STATUS_NOT_FOUND;
		}
		device tmp;
		tmp.name = name;
		tmp.present = true;
		device_dump_status(&b, tmp);
		return reply(ctx, req, b);
	}
	device_dump_status(&b, *dev);
	return reply(ctx, req, b);
}

const vesk_method dev_methods[] = {
        VESK_METHOD_NOARG("status", dev_status),
};
const vesk_object_type dev_type = VESK_OBJECT_TYPE("network.device", dev_methods);
vesk_object dev_obj = make_object("network.device", &dev_type);

// ---- network.wireless ----

const char *radio_arg(blob_attr *msg)
{
	blob_attr *d = blob_member(msg, "device");
	return d && blobval_type(d) == BLOBVAL_TYPE_STRING ? blobval_get_string(d) : nullptr;
}

int wl_updown(vesk_context *, vesk_object *, vesk_request_data *req, const char *method,
              blob_attr *msg)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	const char *dev = radio_arg(msg);
	if (!strcmp(method, "up"))
		return wireless_up(dev);
	if (!strcmp(method, "down"))
		return wireless_down(dev);
	return wireless_reconf(dev);
}

int wl_status(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *method,
              blob_attr *msg)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	int ret = !strcmp(method, "status") ? wireless_status(&b, radio_arg(msg))
	                                    : wireless_get_validate(&b, radio_arg(msg));
	if (ret) {
		blob_buf_free(&b);
		return ret;
	}
	return reply(ctx, req, b);
}

int wl_notify(vesk_context *, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	if (!trusted(req))
		return VESK_STATUS_PERMISSION_DENIED;
	return wireless_notify(msg);
}

const vesk_method wl_methods[] = {
        VESK_METHOD_NOARG("up", wl_updown),     VESK_METHOD_NOARG("down", wl_updown),
        VESK_METHOD_NOARG("reconf", wl_updown), VESK_METHOD_NOARG("status", wl_status),
        VESK_METHOD_NOARG("notify", wl_notify), VESK_METHOD_NOARG("get_validate", wl_status),
};
const vesk_object_type wl_type = VESK_OBJECT_TYPE("network.wireless", wl_methods);
vesk_object wl_obj = make_object("network.wireless", &wl_type);

} // namespace

void vesk_notify_interface(const char *type, blob_attr *msg)
{
	if (vesk_ctx && iface_main_obj.registered)
		vesk_notify(vesk_ctx, &iface_main_obj, type, msg, -1);
}

void interface_object_add(interface &iface)
{
	auto o = std::make_unique<interface_object>();
	o->path = "network.interface." + iface.name;
	o->iface = &iface;
	o->obj.name = o->path.c_str();
	o->obj.type = &iface_type;
	iface_objects[&o->obj] = o.get();
	if (vesk_ctx && vesk_add_object(vesk_ctx, &o->obj) != 0)
		SLOG_WARN("Failed to publish %s", o->path.c_str());
	iface.object = std::move(o);
}

void interface_object_remove(interface &iface)
{
	if (!iface.object)
		return;
	if (vesk_ctx && iface.object->obj.registered)
		vesk_remove_object(vesk_ctx, &iface.object->obj);
	iface_objects.erase(&iface.object->obj);
	iface.object.reset();
}

int vesk_objects_init()
{
	vesk_object *objs[] = {&network_obj, &iface_main_obj, &dev_obj, &wl_obj};
	for (vesk_object *o : objs)
		if (vesk_add_object(vesk_ctx, o) != 0) {
			SLOG_ERR("Failed to publish %s", o->name);
			return -1;
		}
	return 0;
}
