// The JSON-RPC 2.0 endpoint to the bus. Every "call" is first put to the
// session store (`session` `access`) and then forwarded with the caller's
// session id added by us, never taken from the arguments.
#include "vesk_rpc.h"
#include "sorvex.h"

#include <libsarn/blobval_json.h>
#include <libsarn/slog.h>
#include <libvesk.h>

#include <json-c/json.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>

namespace
{

vesk_auto_connect bus{};

// Object ids by path, so that a call is not two more round trips to the
// bus. The bus never hands a removed object's id to another object: a
// stale one only fails, as a lookup just before a removal would. Removals
// and every new connection drop them all.
std::map<std::string, uint32_t> object_ids;
vesk_event_handler removals{};
bool hearing_removals;

void removal_cb(vesk_context *, vesk_event_handler *, const char *, blob_attr *)
{
	object_ids.clear();
}

void connected_cb(vesk_auto_connect *ac, bool first)
{
	object_ids.clear();
	if (first) {
		removals.cb = removal_cb;
		hearing_removals =
		        vesk_register_event_handler(ac->ctx, &removals, "vesk.object.remove") ==
		        VESK_STATUS_OK;
		if (!hearing_removals)
			SLOG_WARN("no object removal events: bus objects are looked up for every "
			          "call");
	}
}

void lost_cb(vesk_auto_connect *)
{
	object_ids.clear();
}

int object_id(const std::string &path, uint32_t *id)
{
	auto it = object_ids.find(path);
	if (it != object_ids.end()) {
		*id = it->second;
		return VESK_STATUS_OK;
	}
	int ret = vesk_lookup_id(bus.ctx, path.c_str(), id);
	// kept only while removals are heard of
	if (ret == VESK_STATUS_OK && hearing_removals)
		object_ids[path] = *id;
	return ret;
}

struct rpc_batch;

struct rpc_call {
	rpc_batch *b = nullptr;
	size_t index = 0;
	vesk_request req{};
	sloop_timeout timer{};
	bool in_flight = false;
	bool checking = true; // the access question, then the call itself
	std::string sid, object, method;
	json_object *args = nullptr;
	json_object *data = nullptr; // the reply's data
	int access = -1;             // -1: no answer
};

struct rpc_batch {
	conn *c = nullptr;
	std::string body;
	bool is_array = false;
	std::vector<json_object *> replies;
	std::list<std::unique_ptr<rpc_call>> calls;
	int pending = 0;
};

json_object *reply_base(json_object *id)
{
	json_object *r = json_object_new_object();
	json_object_object_add(r, "jsonrpc", json_object_new_string("2.0"));
	if (id)
		json_object_object_add(r, "id", json_object_get(id));
	return r;
}

void batch_finish(rpc_batch *b)
{
	conn *c = b->c;
	json_object *out;
	if (b->is_array) {
		out = json_object_new_array();
		for (json_object *r : b->replies)
			json_object_array_add(out, r);
	} else {
		out = b->replies.empty() ? rpc_error(nullptr, RPC_PARSE_ERROR) : b->replies[0];
	}
	b->replies.clear();
	std::string text = json_object_to_json_string_ext(out, JSON_C_TO_STRING_PLAIN);
	json_object_put(out);
	delete b;
	c->h = nullptr;
	c->hdata = nullptr;
	conn_reply_head(c, 200, nullptr, "Content-Type: application/json\r\n",
	                int64_t(text.size()));
	conn_reply_last(c, text.data(), text.size());
}

void call_free(rpc_call *call)
{
	if (call->in_flight && bus.ctx)
		vesk_abort_request(bus.ctx, &call->req);
	sloop_timeout_cancel(&call->timer);
	json_object_put(call->args);
	json_object_put(call->data);
}

// The answer of one request of the batch; the batch goes out with the last.
void call_done(rpc_call *call, json_object *reply)
{
	rpc_batch *b = call->b;
	json_object_put(b->replies[call->index]);
	b->replies[call->index] = reply;
	call_free(call);
	b->calls.remove_if([call](const std::unique_ptr<rpc_call> &p) { return p.get() == call; });
	if (--b->pending == 0)
		batch_finish(b);
}

json_object *call_id(rpc_call *call)
{
	json_object *r = call->b->replies[call->index];
	json_object *id = nullptr;
	json_object_object_get_ex(r, "id", &id);
	return id;
}

void data_cb(vesk_request *req, int, blob_attr *msg)
{
	rpc_call *call = static_cast<rpc_call *>(req->priv);
	if (call->checking) {
		static const blobval_policy policy[] = {{"access", BLOBVAL_TYPE_UNSPEC}};
		blob_attr *tb[1];
		blobval_parse(policy, 1, tb, blob_data(msg), blob_len(msg));
		bool ok = false;
		call->access = tb[0] && blobval_read_bool(tb[0], &ok) && ok;
		return;
	}
	char *text = blobval_json_format(msg, true, -1);
	json_object_put(call->data);
	call->data = text ? json_tokener_parse(text) : nullptr;
	free(text);
}

void start_call(rpc_call *call);

void complete_cb(vesk_request *req, int status)
{
	rpc_call *call = static_cast<rpc_call *>(req->priv);
	call->in_flight = false;
	sloop_timeout_cancel(&call->timer);
	json_object *id = call_id(call);
	if (call->checking) {
		if (status == VESK_STATUS_TIMEOUT) {
			call_done(call, rpc_error(id, RPC_TIMEOUT));
			return;
		}
		if (status != VESK_STATUS_OK || call->access < 0) {
			call_done(call, rpc_error(id, RPC_SESSION_NOT_FOUND));
			return;
		}
		if (!call->access) {
			call_done(call, rpc_error(id, RPC_ACCESS_DENIED));
			return;
		}
		call->checking = false;
		start_call(call);
		return;
	}
	json_object *reply = reply_base(id);
	json_object *result = json_object_new_array();
	json_object_array_add(result, json_object_new_int(status));
	if (status == VESK_STATUS_OK && call->data) {
		json_object_array_add(result, call->data);
		call->data = nullptr;
	}
	json_object_object_add(reply, "result", result);
	call_done(call, reply);
}

void timeout_cb(sloop_timeout *t)
{
	rpc_call *call = container_of(t, rpc_call, timer);
	call_done(call, rpc_error(call_id(call), RPC_TIMEOUT));
}

// Sends the access question or the call; answers at once when it cannot.
void start_call(rpc_call *call)
{
	json_object *id = call_id(call);
	if (!bus.ctx) {
		call_done(call, rpc_error(id, RPC_INTERNAL_ERROR));
		return;
	}
	uint32_t obj;
	blob_buf buf{};
	blob_buf_init(&buf, 0);
	blobval_add_string(&buf, "vesk_rpc_session", call->sid.c_str());
	const char *method;
	if (call->checking) {
		if (object_id("session", &obj) != VESK_STATUS_OK) {
			blob_buf_free(&buf);
			call_done(call, rpc_error(id, RPC_SESSION_NOT_FOUND));
			return;
		}
		blobval_add_string(&buf, "scope", "vesk");
		blobval_add_string(&buf, "object", call->object.c_str());
		blobval_add_string(&buf, "function", call->method.c_str());
		method = "access";
	} else {
		if (object_id(call->object, &obj) != VESK_STATUS_OK) {
			blob_buf_free(&buf);
			call_done(call, rpc_error(id, RPC_OBJECT_NOT_FOUND));
			return;
		}
		if (call->args && blobval_add_object(&buf, call->args) < 0) {
			blob_buf_free(&buf);
			call_done(call, rpc_error(id, RPC_INVALID_PARAMS));
			return;
		}
		method = call->method.c_str();
	}
	int ret = vesk_invoke_async(bus.ctx, obj, method, buf.head, &call->req);
	blob_buf_free(&buf);
	if (ret != VESK_STATUS_OK) {
		call_done(call, rpc_error(id, RPC_INTERNAL_ERROR));
		return;
	}
	call->req.data_cb = data_cb;
	call->req.complete_cb = complete_cb;
	call->req.priv = call;
	call->in_flight = true;
	vesk_complete_request_async(bus.ctx, &call->req);
	call->timer.cb = timeout_cb;
	sloop_timeout_set(&call->timer, sorvex_cfg.vesk_timeout_s * 1000);
}

// "list": every object name, or the signatures of the named objects.
void list_names(vesk_context *, vesk_object_data *obj, void *priv)
{
	json_object_array_add(static_cast<json_object *>(priv), json_object_new_string(obj->path));
}

void list_signature(vesk_context *, vesk_object_data *obj, void *priv)
{
	json_object *methods = json_object_new_object();
	const blob_attr *m;
	size_t rem;
	blobval_for_each_attr(m, obj->signature, rem)
	{
		json_object *args = json_object_new_object();
		const blob_attr *a;
		size_t arem;
		blobval_for_each_attr(a, m, arem)
		{
			if (blobval_type(a) != BLOBVAL_TYPE_INT32)
				continue;
			json_object_object_add(
			        args, blobval_name(a),
			        json_object_new_string(rpc_type_name(blobval_get_u32(a))));
		}
		json_object_object_add(methods, blobval_name(m), args);
	}
	json_object_object_add(static_cast<json_object *>(priv), obj->path, methods);
}

json_object *do_list(json_object *req, json_object *id, json_object *params)
{
	if (!bus.ctx)
		return rpc_error(id, RPC_INTERNAL_ERROR);
	json_object *result;
	if (!params || (json_object_is_type(params, json_type_array) &&
	                json_object_array_length(params) == 0)) {
		result = json_object_new_array();
		vesk_lookup(bus.ctx, nullptr, list_names, result);
	} else if (json_object_is_type(params, json_type_array)) {
		size_t n = json_object_array_length(params);
		for (size_t i = 0; i < n; i++)
			if (!json_object_is_type(json_object_array_get_idx(params, i),
			                         json_type_string))
				return rpc_error(id, RPC_INVALID_PARAMS);
		result = json_object_new_object();
		for (size_t i = 0; i < n; i++) {
			const char *name =
			        json_object_get_string(json_object_array_get_idx(params, i));
			if (*name)
				vesk_lookup(bus.ctx, name, list_signature, result);
		}
	} else {
		return rpc_error(id, RPC_INVALID_PARAMS);
	}
	json_object *reply = reply_base(id);
	json_object_object_add(reply, "result", result);
	return reply;
}

// One request of the body: answered now (the reply is returned) or
// started (nullptr, the reply follows).
json_object *handle(rpc_batch *b, size_t index, json_object *req)
{
	rpc_request r;
	json_object *err = rpc_check_request(req, r);
	if (err)
		return err;
	if (r.kind == RPC_LIST)
		return do_list(req, r.id, r.params);
	auto call = std::make_unique<rpc_call>();
	call->b = b;
	call->index = index;
	call->sid = r.sid;
	call->object = r.object;
	call->method = r.method;
	call->args = r.args ? json_object_get(r.args) : nullptr;
	rpc_call *p = call.get();
	b->calls.push_back(std::move(call));
	b->replies[index] = reply_base(r.id); // holds the id until the answer
	b->pending++;
	start_call(p);
	return nullptr;
}

void process(rpc_batch *b)
{
	json_tokener *tok = json_tokener_new();
	json_object *root = json_tokener_parse_ex(tok, b->body.data(), int(b->body.size()));
	bool complete =
	        json_tokener_get_error(tok) == json_tokener_success &&
	        size_t(json_tokener_get_parse_end(tok)) == b->body.find_last_not_of(" \t\r\n") + 1;
	json_tokener_free(tok);
	if (!complete || (!json_object_is_type(root, json_type_object) &&
	                  !json_object_is_type(root, json_type_array))) {
		json_object_put(root);
		b->replies.push_back(rpc_error(nullptr, RPC_PARSE_ERROR));
		batch_finish(b);
		return;
	}
	std::vector<json_object *> reqs;
	if (json_object_is_type(root, json_type_array) && json_object_array_length(root) > 0) {
		b->is_array = true;
		for (size_t i = 0; i < json_object_array_length(root); i++)
			reqs.push_back(json_object_array_get_idx(root, i));
	} else {
		reqs.push_back(root);
	}
	b->replies.assign(reqs.size(), nullptr);
	b->pending = 1; // held while starting, so that no answer sends the batch early
	for (size_t i = 0; i < reqs.size(); i++)
		if (json_object *r = handle(b, i, reqs[i]))
			b->replies[i] = r;
	json_object_put(root);
	if (--b->pending == 0)
		batch_finish(b);
}

void body_cb(conn *c)
{
	auto *b = static_cast<rpc_batch *>(c->hdata);
	char buf[16384];
	while (size_t n = conn_take_body(c, buf, sizeof(buf)))
		b->body.append(buf, n);
	conn_wait_body(c, c->body_left > 0);
	if (c->body_left == 0 && b->pending == 0)
		process(b);
}

void abort_cb(conn *c)
{
	auto *b = static_cast<rpc_batch *>(c->hdata);
	for (auto &call : b->calls)
		call_free(call.get());
	for (json_object *r : b->replies)
		json_object_put(r);
	delete b;
}

const handler_ops rpc_ops = {body_cb, nullptr, abort_cb};

} // namespace

void vesk_rpc_init()
{
	if (sorvex_cfg.vesk_prefix.empty())
		return;
	bus.path = sorvex_cfg.vesk_socket;
	bus.connected = connected_cb;
	bus.lost = lost_cb;
	vesk_auto_connect_start(&bus);
}

void vesk_rpc_done()
{
	vesk_auto_connect_stop(&bus);
	if (bus.ctx)
		vesk_free(bus.ctx);
	bus.ctx = nullptr;
}

void vesk_rpc_serve(conn *c)
{
	if (c->req.method != "POST") {
		conn_reply_simple(c, 405, "Allow: POST\r\n");
		return;
	}
	auto *b = new rpc_batch;
	b->c = c;
	c->h = &rpc_ops;
	c->hdata = b;
	body_cb(c);
}
