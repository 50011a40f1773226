#include "print.h"

#include <json-c/json.h>

std::string print_value(json_object *v, print_mode mode)
{
	json_type t = json_object_get_type(v);
	if (mode == print_mode::type)
		return json_type_to_name(t);
	switch (t) {
	case json_type_string:
		return std::string(json_object_get_string(v),
		                   static_cast<size_t>(json_object_get_string_len(v)));
	case json_type_null:
		return "null";
	default:
		return json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN |
		                                                 JSON_C_TO_STRING_NOSLASHESCAPE);
	}
}

std::string print_assignment(const std::string &var, const result_list &r, print_mode mode)
{
	std::string out = "export " + var + "='";
	bool first = true;
	for (json_object *v : r.values) {
		if (!first)
			out += ' ';
		first = false;
		for (char c : print_value(v, mode)) {
			if (c == '\'')
				out += "'\\''";
			else
				out += c;
		}
	}
	out += "';";
	return out;
}
