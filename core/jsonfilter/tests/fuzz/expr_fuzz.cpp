// Expressions come from scripts, documents from daemons: any pair of them
// must parse or fail cleanly and evaluate without fault. The input is an
// expression, a NUL, then the document.
#include "expr.h"
#include "print.h"

#include <cstdint>
#include <cstring>
#include <json-c/json.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const char *p = reinterpret_cast<const char *>(data);
	const void *nul = memchr(p, 0, size);
	size_t elen = nul ? static_cast<size_t>(static_cast<const char *>(nul) - p) : size;
	std::string text(p, elen);
	std::string doc_text = nul ? std::string(p + elen + 1, size - elen - 1) : "{}";

	expression e;
	std::string err;
	if (!expr_parse(text, e, err))
		return 0;
	json_object *doc = json_tokener_parse(doc_text.c_str());
	result_list r;
	expr_eval(e, doc, r, size % 4);
	for (json_object *v : r.values)
		print_value(v, print_mode::value);
	print_assignment("X", r, print_mode::type);
	json_object_put(doc);
	return 0;
}
