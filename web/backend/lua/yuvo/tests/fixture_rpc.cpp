// yuvo-test-rpc <socket> <dir>: publishes `dalk` and `session` for the
// configuration model's tests. Every call is appended to <dir>/calls as
// "<object>.<method> <message as JSON>". `session` get and set keep values
// per session id in memory; any other method answers with the JSON object of
// <dir>/<object>.<method>.<type>.json for a message with a string `type`, else
// of <dir>/<object>.<method>.json, or fails with the status number written in
// <dir>/<object>.<method>.status, or succeeds without data. Prints "ready"
// once both objects are registered.
#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <json-c/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char *dir;
json_object *sessions; // session id -> {key: value}

std::string path_of(const char *object, const char *method, const char *suffix)
{
	return std::string(dir) + "/" + object + "." + method + suffix;
}

json_object *message_json(blob_attr *msg)
{
	char *text = blobval_json_format(msg, true, -1);
	json_object *obj = text ? json_tokener_parse(text) : nullptr;
	free(text);
	return obj ? obj : json_object_new_object();
}

void log_call(const char *object, const char *method, json_object *msg)
{
	FILE *f = fopen((std::string(dir) + "/calls").c_str(), "a");
	if (!f)
		return;
	fprintf(f, "%s.%s %s\n", object, method,
	        json_object_to_json_string_ext(msg, JSON_C_TO_STRING_PLAIN));
	fclose(f);
}

int reply_json(vesk_context *ctx, vesk_request_data *req, json_object *obj)
{
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_object(&b, obj);
	vesk_send_reply(ctx, req, b.head);
	blob_buf_free(&b);
	return 0;
}

json_object *session_values(json_object *msg)
{
	json_object *sid;
	if (!json_object_object_get_ex(msg, "vesk_rpc_session", &sid) ||
	    !json_object_is_type(sid, json_type_string))
		return nullptr;
	const char *id = json_object_get_string(sid);
	json_object *values;
	if (!json_object_object_get_ex(sessions, id, &values)) {
		values = json_object_new_object();
		json_object_object_add(sessions, id, values);
	}
	return values;
}

int session_call(vesk_context *ctx, vesk_request_data *req, const char *method, json_object *msg)
{
	json_object *values = session_values(msg);
	if (!values)
		return VESK_STATUS_INVALID_ARGUMENT;
	if (!strcmp(method, "set")) {
		json_object *set;
		if (!json_object_object_get_ex(msg, "values", &set) ||
		    !json_object_is_type(set, json_type_object))
			return VESK_STATUS_INVALID_ARGUMENT;
		json_object_object_foreach(set, key, val)
		        json_object_object_add(values, key, json_object_get(val));
		return 0;
	}
	json_object *out = json_object_new_object(), *picked = json_object_new_object(), *keys;
	if (json_object_object_get_ex(msg, "keys", &keys) &&
	    json_object_is_type(keys, json_type_array)) {
		for (size_t i = 0; i < json_object_array_length(keys); i++) {
			const char *key =
			        json_object_get_string(json_object_array_get_idx(keys, i));
			json_object *val;
			if (key && json_object_object_get_ex(values, key, &val))
				json_object_object_add(picked, key, json_object_get(val));
		}
	} else {
		json_object_object_foreach(values, key, val)
		        json_object_object_add(picked, key, json_object_get(val));
	}
	json_object_object_add(out, "values", picked);
	reply_json(ctx, req, out);
	json_object_put(out);
	return 0;
}

int handle(vesk_context *ctx, vesk_object *obj, vesk_request_data *req, const char *method,
           blob_attr *msg)
{
	json_object *args = message_json(msg);
	log_call(obj->name, method, args);
	int ret = 0;
	if (!strcmp(obj->name, "session") && (!strcmp(method, "get") || !strcmp(method, "set"))) {
		ret = session_call(ctx, req, method, args);
	} else if (FILE *f = fopen(path_of(obj->name, method, ".status").c_str(), "r")) {
		if (fscanf(f, "%d", &ret) != 1)
			ret = VESK_STATUS_UNKNOWN_ERROR;
		fclose(f);
	} else {
		// A reply for a section type, <object>.<method>.<type>.json, comes first.
		json_object *type, *reply = nullptr;
		if (json_object_object_get_ex(args, "type", &type) &&
		    json_object_is_type(type, json_type_string))
			reply = json_object_from_file(
			        path_of(obj->name, method,
			                (std::string(".") + json_object_get_string(type) + ".json")
			                        .c_str())
			                .c_str());
		if (!reply)
			reply = json_object_from_file(path_of(obj->name, method, ".json").c_str());
		if (reply) {
			reply_json(ctx, req, reply);
			json_object_put(reply);
		}
	}
	json_object_put(args);
	return ret;
}

const vesk_method dalk_methods[] = {
        VESK_METHOD_NOARG("get", handle),     VESK_METHOD_NOARG("state", handle),
        VESK_METHOD_NOARG("set", handle),     VESK_METHOD_NOARG("add", handle),
        VESK_METHOD_NOARG("delete", handle),  VESK_METHOD_NOARG("order", handle),
        VESK_METHOD_NOARG("changes", handle), VESK_METHOD_NOARG("commit", handle),
        VESK_METHOD_NOARG("revert", handle),  VESK_METHOD_NOARG("apply", handle),
        VESK_METHOD_NOARG("confirm", handle), VESK_METHOD_NOARG("rollback", handle),
};
const vesk_method session_methods[] = {
        VESK_METHOD_NOARG("get", handle),
        VESK_METHOD_NOARG("set", handle),
};
const vesk_method rrdns_methods[] = {
        VESK_METHOD_NOARG("lookup", handle),
};
const vesk_object_type dalk_type = VESK_OBJECT_TYPE("dalk", dalk_methods);
const vesk_object_type session_type = VESK_OBJECT_TYPE("session", session_methods);
const vesk_object_type rrdns_type = VESK_OBJECT_TYPE("network.rrdns", rrdns_methods);

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "Usage: %s <socket> <dir>\n", argv[0]);
		return 1;
	}
	dir = argv[2];
	sessions = json_object_new_object();
	sloop_init();
	vesk_context *ctx = vesk_connect(argv[1]);
	if (!ctx)
		return VESK_STATUS_CONNECTION_FAILED;
	vesk_object objs[3]{};
	objs[0].name = "dalk";
	objs[0].type = &dalk_type;
	objs[1].name = "session";
	objs[1].type = &session_type;
	objs[2].name = "network.rrdns";
	objs[2].type = &rrdns_type;
	for (auto &o : objs)
		if (int ret = vesk_add_object(ctx, &o))
			return ret;
	vesk_add_sloop(ctx);
	printf("ready\n");
	fflush(stdout);
	sloop_run();
	vesk_free(ctx);
	json_object_put(sessions);
	sloop_done();
	return 0;
}
