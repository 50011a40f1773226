// JSON-RPC request checks of the bus endpoint.
#include "vesk_rpc.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

namespace
{

std::string check(const char *text, rpc_request &r)
{
	json_object *req = json_tokener_parse(text);
	json_object *err = rpc_check_request(req, r);
	std::string out = err ? json_object_to_json_string_ext(err, JSON_C_TO_STRING_PLAIN) : "";
	json_object_put(err);
	// the request's borrowed parts are only looked at while it lives
	if (!err && r.kind == RPC_CALL)
		out = r.sid + "|" + r.object + "|" + r.method + "|" +
		      (r.args ? json_object_to_json_string_ext(r.args, JSON_C_TO_STRING_PLAIN)
		              : "-");
	json_object_put(req);
	return out;
}

TEST(VeskRpc, AcceptsCallsAndLists)
{
	rpc_request r;
	EXPECT_EQ(
	        check(R"({"jsonrpc":"2.0","id":1,"method":"call","params":["s","dalk","get",{"config":"network"}]})",
	              r),
	        R"(s|dalk|get|{"config":"network"})");
	EXPECT_EQ(
	        check(R"({"jsonrpc":"2.0","id":"x","method":"call","params":["s","system","board"]})",
	              r),
	        "s|system|board|-");
	EXPECT_EQ(check(R"({"jsonrpc":"2.0","id":null,"method":"list"})", r), "");
	EXPECT_EQ(r.kind, RPC_LIST);
}

TEST(VeskRpc, RefusesWithTheCodesAndTexts)
{
	struct {
		const char *req, *reply;
	} cases[] = {
	        {R"({"jsonrpc":"1.0","id":1,"method":"call"})",
	         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})"},
	        {R"({"jsonrpc":"2.0","method":"call"})",
	         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})"},
	        {R"({"jsonrpc":"2.0","id":1,"method":5})",
	         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})"},
	        {R"([1])",
	         R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}})"},
	        {R"({"jsonrpc":"2.0","id":7,"method":"exec"})",
	         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})"},
	        {R"({"jsonrpc":"2.0","id":7,"method":"call","params":["s","o"]})",
	         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid parameters"}})"},
	        {R"({"jsonrpc":"2.0","id":7,"method":"call","params":["s","o",3]})",
	         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid parameters"}})"},
	        {R"({"jsonrpc":"2.0","id":7,"method":"call","params":["s","o","m",[1]]})",
	         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid parameters"}})"},
	        {R"({"jsonrpc":"2.0","id":7,"method":"call","params":["s","o","m",{"vesk_rpc_session":"t"}]})",
	         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid parameters"}})"},
	};
	for (const auto &c : cases) {
		rpc_request r;
		EXPECT_EQ(check(c.req, r), c.reply) << c.req;
	}
}

} // namespace
