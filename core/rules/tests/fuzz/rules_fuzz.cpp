// Rule text as JSON, run against a fixed event: parsing and evaluation must
// survive any input.
#include <rules/rules.h>

#include <json-c/json.h>
#include <libsarn/blobval_json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void on_command(rules_ctx *ctx, const char *, blob_attr *cmd, blob_attr *vars)
{
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, cmd, rem)
	{
		if (const char *s = blobval_get_string(pos))
			free(rules_expand(ctx, vars, s));
	}
}

const rules_ops ops = {on_command, nullptr, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	json_object *o = json_tokener_parse(text.c_str());
	if (!o)
		return 0;
	blob_buf rule{}, ev{};
	blob_buf_init(&rule, 0);
	blob_buf_init(&ev, 0);
	blobval_add_json_from_string(
	        &ev, R"({"ACTION": "add", "package": "firewall", "N": 5, "%": "%x%"})");
	if (blobval_add_json_element(&rule, "r", o) == 0) {
		blob_attr *pos, *r = nullptr;
		size_t rem;
		blobval_for_each_attr(pos, rule.head, rem) r = pos;
		rules_ctx ctx{&ops, nullptr, 0, {}};
		rules_run(&ctx, r, ev.head);
	}
	json_object_put(o);
	blob_buf_free(&rule);
	blob_buf_free(&ev);
	return 0;
}
