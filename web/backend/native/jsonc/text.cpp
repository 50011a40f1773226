// json-c core of the module: feeding the tokener and formatting.
#include "jsonc.hpp"

#include <climits>

namespace jsonc
{

json_object *feed(json_tokener *tok, const char *data, size_t len, json_tokener_error &status)
{
	json_object *obj = nullptr;
	// json-c takes an int length; a longer chunk goes in slices.
	do {
		int n = len > INT_MAX ? INT_MAX : static_cast<int>(len);
		obj = json_tokener_parse_ex(tok, data, n);
		status = json_tokener_get_error(tok);
		data += n;
		len -= static_cast<size_t>(n);
	} while (status == json_tokener_continue && len > 0);
	return obj;
}

const char *to_text(json_object *value, bool pretty, size_t &len)
{
	int flags = pretty ? (JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_PRETTY)
	                   : JSON_C_TO_STRING_PLAIN;
	size_t n = 0;
	const char *text = json_object_to_json_string_length(value, flags, &n);
	len = text ? n : 0;
	return text;
}

void hold(parser &p, json_object *value)
{
	if (p.value)
		json_object_put(p.value);
	p.value = value;
}

void release(parser &p)
{
	hold(p, nullptr);
	if (p.tokener)
		json_tokener_free(p.tokener);
	p.tokener = nullptr;
}

} // namespace jsonc
