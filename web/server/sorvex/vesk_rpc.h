// The JSON-RPC 2.0 requests of the bus endpoint, checked before anything
// reaches the bus. Pure code: no I/O.
#pragma once

#include <string>

struct json_object;

enum rpc_error_code {
	RPC_PARSE_ERROR,
	RPC_INVALID_REQUEST,
	RPC_METHOD_NOT_FOUND,
	RPC_INVALID_PARAMS,
	RPC_INTERNAL_ERROR,
	RPC_OBJECT_NOT_FOUND,
	RPC_SESSION_NOT_FOUND,
	RPC_ACCESS_DENIED,
	RPC_TIMEOUT,
};

enum rpc_kind { RPC_CALL, RPC_LIST };

struct rpc_request {
	rpc_kind kind = RPC_CALL;
	json_object *id = nullptr;     // borrowed from the request
	json_object *params = nullptr; // borrowed; "list" only
	std::string sid, object, method;
	json_object *args = nullptr; // borrowed; nullptr: no arguments
};

// A new error reply {"jsonrpc", "id" (when given), "error": {code, message}}.
json_object *rpc_error(json_object *id, rpc_error_code code);
// Checks one request; nullptr when it is a well-formed "call" or "list"
// (then `out` holds it), otherwise the error reply to send.
json_object *rpc_check_request(json_object *req, rpc_request &out);
// The name of a bus argument type in a signature.
const char *rpc_type_name(unsigned type);
