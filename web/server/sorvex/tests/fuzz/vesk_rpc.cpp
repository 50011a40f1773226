// JSON-RPC bodies from arbitrary bytes: parsed, each request checked.
#include "vesk_rpc.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	json_tokener *tok = json_tokener_new();
	json_object *root =
	        json_tokener_parse_ex(tok, reinterpret_cast<const char *>(data), int(size));
	json_tokener_free(tok);
	size_t n = json_object_is_type(root, json_type_array) ? json_object_array_length(root) : 1;
	for (size_t i = 0; i < n; i++) {
		json_object *req = json_object_is_type(root, json_type_array)
		                           ? json_object_array_get_idx(root, i)
		                           : root;
		rpc_request r;
		json_object *err = rpc_check_request(req, r);
		if (!err && r.kind == RPC_CALL) {
			if (r.object.empty() || r.method.empty())
				abort();
			if (r.args &&
			    json_object_object_get_ex(r.args, "vesk_rpc_session", nullptr))
				abort();
		}
		json_object_put(err);
	}
	json_object_put(root);
	return 0;
}
