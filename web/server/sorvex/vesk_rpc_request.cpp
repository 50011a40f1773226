// JSON-RPC request checks and error replies of the bus endpoint.
#include "vesk_rpc.h"

#include <json-c/json.h>

#include <cstring>

namespace
{

struct error_entry {
	int code;
	const char *message;
};

const error_entry errors[] = {
        {-32700, "Parse error"},
        {-32600, "Invalid request"},
        {-32601, "Method not found"},
        {-32602, "Invalid parameters"},
        {-32603, "Internal error"},
        {-32000, "Object not found"},
        {-32001, "Session not found"},
        {-32002, "Access denied"},
        {-32003, "vesk request timed out"},
};

const char *string_of(json_object *o)
{
	return json_object_is_type(o, json_type_string) ? json_object_get_string(o) : nullptr;
}

} // namespace

json_object *rpc_error(json_object *id, rpc_error_code code)
{
	json_object *r = json_object_new_object();
	json_object_object_add(r, "jsonrpc", json_object_new_string("2.0"));
	if (id)
		json_object_object_add(r, "id", json_object_get(id));
	json_object *e = json_object_new_object();
	json_object_object_add(e, "code", json_object_new_int(errors[code].code));
	json_object_object_add(e, "message", json_object_new_string(errors[code].message));
	json_object_object_add(r, "error", e);
	return r;
}

json_object *rpc_check_request(json_object *req, rpc_request &out)
{
	out = rpc_request{};
	json_object *method = nullptr, *version = nullptr, *id = nullptr;
	if (!json_object_is_type(req, json_type_object) ||
	    !json_object_object_get_ex(req, "method", &method) || !string_of(method) ||
	    !json_object_object_get_ex(req, "jsonrpc", &version) || !string_of(version) ||
	    strcmp(json_object_get_string(version), "2.0") != 0 ||
	    !json_object_object_get_ex(req, "id", &id))
		return rpc_error(nullptr, RPC_INVALID_REQUEST);
	out.id = id;
	json_object *params = nullptr;
	json_object_object_get_ex(req, "params", &params);
	const char *m = json_object_get_string(method);
	if (!strcmp(m, "list")) {
		out.kind = RPC_LIST;
		out.params = params;
		return nullptr;
	}
	if (strcmp(m, "call") != 0)
		return rpc_error(id, RPC_METHOD_NOT_FOUND);
	// [session id, object, method, arguments (optional)]
	if (!json_object_is_type(params, json_type_array) || json_object_array_length(params) < 3 ||
	    json_object_array_length(params) > 4)
		return rpc_error(id, RPC_INVALID_PARAMS);
	const char *sid = string_of(json_object_array_get_idx(params, 0));
	const char *object = string_of(json_object_array_get_idx(params, 1));
	const char *fn = string_of(json_object_array_get_idx(params, 2));
	if (!sid || !object || !fn || !*object || !*fn)
		return rpc_error(id, RPC_INVALID_PARAMS);
	json_object *args = json_object_array_get_idx(params, 3);
	if (args) {
		// The session travels only as the caller's own, added by us.
		if (!json_object_is_type(args, json_type_object) ||
		    json_object_object_get_ex(args, "vesk_rpc_session", nullptr))
			return rpc_error(id, RPC_INVALID_PARAMS);
	}
	out.sid = sid;
	out.object = object;
	out.method = fn;
	out.args = args;
	return nullptr;
}

const char *rpc_type_name(unsigned type)
{
	switch (type) {
	case 1:
		return "array";
	case 2:
		return "object";
	case 3:
		return "string";
	case 5:
		return "number";
	case 7:
		return "boolean";
	case 8:
		return "double";
	default:
		return "unknown";
	}
}
