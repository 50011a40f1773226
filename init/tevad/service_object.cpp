// The bus object `service`.
#include "tevad.h"

#include <libsarn/slog.h>

#include <csignal>
#include <cstring>

namespace
{

blob_buf b;

const char *str(blob_attr *a)
{
	return a ? blobval_get_string(a) : nullptr;
}

enum {
	SET_NAME,
	SET_SCRIPT,
	SET_INSTANCES,
	SET_TRIGGERS,
	SET_VALIDATE,
	SET_DATA,
	SET_AUTOSTART,
	SET_MAX
};
const blobval_policy set_policy[SET_MAX] = {
        {"name", BLOBVAL_TYPE_STRING},     {"script", BLOBVAL_TYPE_STRING},
        {"instances", BLOBVAL_TYPE_TABLE}, {"triggers", BLOBVAL_TYPE_ARRAY},
        {"validate", BLOBVAL_TYPE_ARRAY},  {"data", BLOBVAL_TYPE_TABLE},
        {"autostart", BLOBVAL_TYPE_BOOL},
};

int m_set(vesk_context *, vesk_object *, vesk_request_data *, const char *method, blob_attr *msg)
{
	return service_update(msg, !strcmp(method, "add"));
}

enum { L_NAME, L_VERBOSE, L_MAX };
const blobval_policy list_policy[L_MAX] = {{"name", BLOBVAL_TYPE_STRING},
                                           {"verbose", BLOBVAL_TYPE_BOOL}};

void dump_service(service &s, bool verbose)
{
	void *t = blobval_open_table(&b, s.name.c_str());
	if (!s.instances.empty()) {
		void *i = blobval_open_table(&b, "instances");
		for (auto &[n, in] : s.instances)
			instance_dump(&b, *in, verbose);
		blobval_close_table(&b, i);
	}
	if (verbose && s.triggers)
		blobval_add_blob(&b, s.triggers);
	if (verbose && s.validate)
		blobval_add_blob(&b, s.validate);
	if (s.data)
		blobval_add_blob(&b, s.data);
	blobval_close_table(&b, t);
}

int m_list(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[L_MAX];
	blobval_parse(list_policy, L_MAX, tb, blob_data(msg), blob_len(msg));
	const char *name = str(tb[L_NAME]);
	bool verbose = tb[L_VERBOSE] && blobval_get_bool(tb[L_VERBOSE]);
	blob_buf_init(&b, 0);
	for (auto &[n, s] : services)
		if (!name || n == name)
			dump_service(*s, verbose);
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { D_NAME, D_INSTANCE, D_MAX };
const blobval_policy delete_policy[D_MAX] = {{"name", BLOBVAL_TYPE_STRING},
                                             {"instance", BLOBVAL_TYPE_STRING}};

int m_delete(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[D_MAX];
	blobval_parse(delete_policy, D_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[D_NAME])
		return VESK_STATUS_INVALID_ARGUMENT;
	return service_delete(str(tb[D_NAME]), str(tb[D_INSTANCE]));
}

enum { G_NAME, G_INSTANCE, G_SIGNAL, G_MAX };
const blobval_policy signal_policy[G_MAX] = {{"name", BLOBVAL_TYPE_STRING},
                                             {"instance", BLOBVAL_TYPE_STRING},
                                             {"signal", BLOBVAL_TYPE_INT32}};

int m_signal(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[G_MAX];
	blobval_parse(signal_policy, G_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[G_NAME])
		return VESK_STATUS_INVALID_ARGUMENT;
	int sig = tb[G_SIGNAL] ? (int)blobval_get_u32(tb[G_SIGNAL]) : SIGHUP;
	if (sig <= 0 || sig >= NSIG)
		return VESK_STATUS_INVALID_ARGUMENT;
	service *s = service_find(str(tb[G_NAME]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	const char *only = str(tb[G_INSTANCE]);
	bool sent = false;
	for (auto &[n, in] : s->instances) {
		if ((only && n != only) || !in->running)
			continue;
		kill(in->proc.pid, sig);
		sent = true;
	}
	return sent ? VESK_STATUS_OK : VESK_STATUS_NOT_FOUND;
}

enum { E_TYPE, E_DATA, E_MAX };
const blobval_policy event_policy[E_MAX] = {{"type", BLOBVAL_TYPE_STRING},
                                            {"data", BLOBVAL_TYPE_TABLE}};

int m_event(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[E_MAX];
	blobval_parse(event_policy, E_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[E_TYPE])
		return VESK_STATUS_INVALID_ARGUMENT;
	trigger_event(str(tb[E_TYPE]), tb[E_DATA]);
	return VESK_STATUS_OK;
}

enum { V_PACKAGE, V_TYPE, V_SERVICE, V_MAX };
const blobval_policy validate_policy[V_MAX] = {{"package", BLOBVAL_TYPE_STRING},
                                               {"type", BLOBVAL_TYPE_STRING},
                                               {"service", BLOBVAL_TYPE_STRING}};

// Each entry of a validate list: {package, type, data: {option: datatype}}.
int m_validate(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
               blob_attr *msg)
{
	blob_attr *tb[V_MAX];
	blobval_parse(validate_policy, V_MAX, tb, blob_data(msg), blob_len(msg));
	const char *package = str(tb[V_PACKAGE]), *type = str(tb[V_TYPE]),
	           *svc = str(tb[V_SERVICE]);
	blob_buf_init(&b, 0);
	for (auto &[n, s] : services) {
		if ((svc && n != svc) || !s->validate)
			continue;
		void *st = nullptr;
		blob_attr *v;
		size_t rem;
		blobval_for_each_attr(v, s->validate, rem)
		{
			enum { P, T, DATA, MAX };
			static const blobval_policy p[MAX] = {{"package", BLOBVAL_TYPE_STRING},
			                                      {"type", BLOBVAL_TYPE_STRING},
			                                      {"data", BLOBVAL_TYPE_TABLE}};
			blob_attr *e[MAX];
			if (blobval_type(v) != BLOBVAL_TYPE_TABLE)
				continue;
			blobval_parse(p, MAX, e, blobval_data(v), blobval_len(v));
			if (!e[P] || !e[T] || (package && strcmp(package, str(e[P]))) ||
			    (type && strcmp(type, str(e[T]))))
				continue;
			if (!st)
				st = blobval_open_table(&b, n.c_str());
			void *pt = blobval_open_table(&b, str(e[P]));
			void *tt = blobval_open_table(&b, str(e[T]));
			blob_attr *o;
			size_t rem2;
			blobval_for_each_attr(o, e[DATA], rem2) blobval_add_blob(&b, o);
			blobval_close_table(&b, tt);
			blobval_close_table(&b, pt);
		}
		if (st)
			blobval_close_table(&b, st);
	}
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { GD_NAME, GD_INSTANCE, GD_TYPE, GD_MAX };
const blobval_policy get_data_policy[GD_MAX] = {{"name", BLOBVAL_TYPE_STRING},
                                                {"instance", BLOBVAL_TYPE_STRING},
                                                {"type", BLOBVAL_TYPE_STRING}};

bool has_data(blob_attr *data, const char *type)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, data, rem)
	{
		if (!type || !strcmp(blobval_name(pos), type))
			return true;
	}
	return false;
}

void add_data(blob_attr *data, const char *type)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, data, rem)
	{
		if (!type || !strcmp(blobval_name(pos), type))
			blobval_add_blob(&b, pos);
	}
}

int m_get_data(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
               blob_attr *msg)
{
	blob_attr *tb[GD_MAX];
	blobval_parse(get_data_policy, GD_MAX, tb, blob_data(msg), blob_len(msg));
	const char *name = str(tb[GD_NAME]), *only = str(tb[GD_INSTANCE]), *type = str(tb[GD_TYPE]);
	blob_buf_init(&b, 0);
	for (auto &[n, s] : services) {
		if (name && n != name)
			continue;
		bool any = !only && has_data(s->data, type);
		for (auto &[i, in] : s->instances)
			if ((!only || i == only) && has_data(in->data, type))
				any = true;
		if (!any)
			continue;
		void *st = blobval_open_table(&b, n.c_str());
		if (!only)
			add_data(s->data, type);
		for (auto &[i, in] : s->instances) {
			if ((only && i != only) || !has_data(in->data, type))
				continue;
			void *it = blobval_open_table(&b, i.c_str());
			add_data(in->data, type);
			blobval_close_table(&b, it);
		}
		blobval_close_table(&b, st);
	}
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { ST_NAME, ST_SPAWN, ST_MAX };
const blobval_policy state_policy[ST_MAX] = {{"name", BLOBVAL_TYPE_STRING},
                                             {"spawn", BLOBVAL_TYPE_BOOL}};

int m_state(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[ST_MAX];
	blobval_parse(state_policy, ST_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[ST_NAME] || !tb[ST_SPAWN])
		return VESK_STATUS_INVALID_ARGUMENT;
	service *s = service_find(str(tb[ST_NAME]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	bool spawn = blobval_get_bool(tb[ST_SPAWN]);
	for (auto &[n, in] : s->instances) {
		if (spawn) {
			in->crashes = 0;
			instance_start(*in);
		} else {
			instance_stop(*in, false);
		}
	}
	return VESK_STATUS_OK;
}

const vesk_method service_methods[] = {
        VESK_METHOD("set", m_set, set_policy),
        VESK_METHOD("add", m_set, set_policy),
        VESK_METHOD("list", m_list, list_policy),
        VESK_METHOD("delete", m_delete, delete_policy),
        VESK_METHOD("signal", m_signal, signal_policy),
        VESK_METHOD("event", m_event, event_policy),
        VESK_METHOD("validate", m_validate, validate_policy),
        VESK_METHOD("get_data", m_get_data, get_data_policy),
        VESK_METHOD("state", m_state, state_policy),
};

const vesk_object_type service_type = VESK_OBJECT_TYPE("service", service_methods);

vesk_object service_obj;

} // namespace

void service_object_add(vesk_context *ctx)
{
	service_obj.name = "service";
	service_obj.type = &service_type;
	if (vesk_add_object(ctx, &service_obj) != VESK_STATUS_OK)
		slog(LOG_ERR, "Failed to publish the object service");
}
