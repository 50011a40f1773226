// The bus object `session`: login, access, get, set, destroy.
#include "wemp.h"

#include <libsarn/blobval.h>
#include <libvesk.h>

#include <cstring>

namespace
{

const int default_timeout = 300;

blob_buf b;

enum { L_USERNAME, L_PASSWORD, L_TIMEOUT, L_MAX };
const blobval_policy login_policy[L_MAX] = {{"username", BLOBVAL_TYPE_STRING},
                                            {"password", BLOBVAL_TYPE_STRING},
                                            {"timeout", BLOBVAL_TYPE_INT32}};

void put_session(blob_buf *buf, const session *s)
{
	blobval_add_string(buf, "vesk_rpc_session", s->id.c_str());
	blobval_add_u32(buf, "timeout", (uint32_t)s->timeout);
	blobval_add_u32(buf, "expires", (uint32_t)session_expires_in(s));
	void *t = blobval_open_table(buf, "acls");
	session_put_acls(buf, s);
	blobval_close_table(buf, t);
	t = blobval_open_table(buf, "data");
	session_put_values(buf, s, nullptr);
	blobval_close_table(buf, t);
}

void store_value(session *s, const blob_attr *attr)
{
	const uint8_t *p = (const uint8_t *)attr;
	s->values[blobval_name(attr)] = std::vector<uint8_t>(p, p + blob_pad_len(attr));
}

int m_login(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[L_MAX];
	blobval_parse(login_policy, L_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[L_USERNAME] || !tb[L_PASSWORD])
		return VESK_STATUS_INVALID_ARGUMENT;
	int timeout = default_timeout;
	if (tb[L_TIMEOUT]) {
		int32_t t = (int32_t)blobval_get_u32(tb[L_TIMEOUT]);
		if (t > 0)
			timeout = t;
	}
	login_grant g;
	std::string user = blobval_get_string(tb[L_USERNAME]);
	if (login_check(user, blobval_get_string(tb[L_PASSWORD]), g) != LOGIN_OK)
		return VESK_STATUS_PERMISSION_DENIED;
	session *s = session_create(timeout, g.read, g.write);
	if (!s)
		return VESK_STATUS_UNKNOWN_ERROR;
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "username", user.c_str());
	blob_attr *attr;
	size_t rem;
	blobval_for_each_attr(attr, b.head, rem) store_value(s, attr);
	blob_buf_init(&b, 0);
	put_session(&b, s);
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { A_SESSION, A_SCOPE, A_OBJECT, A_FUNCTION, A_MAX };
const blobval_policy access_policy[A_MAX] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING},
                                             {"scope", BLOBVAL_TYPE_STRING},
                                             {"object", BLOBVAL_TYPE_STRING},
                                             {"function", BLOBVAL_TYPE_STRING}};

int m_access(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[A_MAX];
	blobval_parse(access_policy, A_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[A_SESSION])
		return VESK_STATUS_INVALID_ARGUMENT;
	session *s = session_find(blobval_get_string(tb[A_SESSION]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	blob_buf_init(&b, 0);
	if (!tb[A_SCOPE] && !tb[A_OBJECT] && !tb[A_FUNCTION]) {
		session_put_acls(&b, s);
	} else {
		if (!tb[A_OBJECT] || !tb[A_FUNCTION])
			return VESK_STATUS_INVALID_ARGUMENT;
		const char *scope = tb[A_SCOPE] ? blobval_get_string(tb[A_SCOPE]) : "vesk";
		blobval_add_bool(&b, "access",
		                 session_access(s, scope, blobval_get_string(tb[A_OBJECT]),
		                                blobval_get_string(tb[A_FUNCTION])));
	}
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { G_SESSION, G_KEYS, G_MAX };
const blobval_policy get_policy[G_MAX] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING},
                                          {"keys", BLOBVAL_TYPE_ARRAY}};

int m_get(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[G_MAX];
	blobval_parse(get_policy, G_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[G_SESSION])
		return VESK_STATUS_INVALID_ARGUMENT;
	session *s = session_find(blobval_get_string(tb[G_SESSION]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	std::vector<std::string> keys;
	if (tb[G_KEYS]) {
		blob_attr *k;
		size_t rem;
		blobval_for_each_attr(k, tb[G_KEYS], rem) if (const char *n = blobval_get_string(k))
		        keys.push_back(n);
	}
	blob_buf_init(&b, 0);
	void *t = blobval_open_table(&b, "values");
	session_put_values(&b, s, tb[G_KEYS] ? &keys : nullptr);
	blobval_close_table(&b, t);
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { S_SESSION, S_VALUES, S_MAX };
const blobval_policy set_policy[S_MAX] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING},
                                          {"values", BLOBVAL_TYPE_TABLE}};

int m_set(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[S_MAX];
	blobval_parse(set_policy, S_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[S_SESSION] || !tb[S_VALUES])
		return VESK_STATUS_INVALID_ARGUMENT;
	session *s = session_find(blobval_get_string(tb[S_SESSION]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	blob_attr *attr;
	size_t rem;
	blobval_for_each_attr(attr, tb[S_VALUES], rem) store_value(s, attr);
	return VESK_STATUS_OK;
}

const blobval_policy destroy_policy[] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_destroy(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(destroy_policy, 1, tb, blob_data(msg), blob_len(msg));
	if (!tb[0])
		return VESK_STATUS_INVALID_ARGUMENT;
	session *s = session_find(blobval_get_string(tb[0]));
	if (!s)
		return VESK_STATUS_NOT_FOUND;
	if (s == session_zero())
		return VESK_STATUS_PERMISSION_DENIED;
	session_destroy(s);
	return VESK_STATUS_OK;
}

const vesk_method session_methods[] = {
        VESK_METHOD("login", m_login, login_policy),
        VESK_METHOD("access", m_access, access_policy),
        VESK_METHOD("get", m_get, get_policy),
        VESK_METHOD("set", m_set, set_policy),
        VESK_METHOD("destroy", m_destroy, destroy_policy),
};

const vesk_object_type session_type = VESK_OBJECT_TYPE("session", session_methods);
vesk_object session_obj;

} // namespace

void session_object_add(vesk_context *ctx)
{
	session_obj = vesk_object{};
	session_obj.name = "session";
	session_obj.type = &session_type;
	vesk_add_object(ctx, &session_obj);
}
