// JSON text to shell assignments. Every node gets a number (the root is 1);
// its variables are <prefix>_bj_T<n> (type), _bj_N<n> (key, or the 1-based
// index inside an array), _bj_P<n> (parent), _bj_V<n> (scalar text) and,
// for containers, _bj_K<n> (child numbers, each after a blank) and
// _bj_L<n> (child count). A key made of name characters also gets
// <prefix>_bj_<parent>_<key> holding the child's number. Every value is
// single-quoted; names come only from the checked prefix, numbers and
// plain keys, so evaluating the output assigns data and runs nothing.
#include "brej.h"

#include <cstring>
#include <json-c/json.h>
#include <vector>

namespace {

struct emitter {
	std::string_view prefix;
	std::string &out;
	unsigned next_id;
	std::string err;
};

void name(emitter &e, char kind, unsigned id)
{
	e.out.append(e.prefix);
	e.out += "_bj_";
	e.out += kind;
	e.out += std::to_string(id);
	e.out += '=';
}

void assign_quoted(emitter &e, char kind, unsigned id, std::string_view value)
{
	name(e, kind, id);
	brej_shell_quote(e.out, value);
	e.out += '\n';
}

void assign_number(emitter &e, char kind, unsigned id, unsigned long value)
{
	name(e, kind, id);
	e.out += std::to_string(value);
	e.out += '\n';
}

const char *type_name(json_type t)
{
	switch (t) {
	case json_type_object:
		return "object";
	case json_type_array:
		return "array";
	case json_type_string:
		return "string";
	case json_type_int:
		return "int";
	case json_type_double:
		return "double";
	case json_type_boolean:
		return "boolean";
	case json_type_null:
		break;
	}
	return "null";
}

bool emit_node(emitter &e, json_object *obj, unsigned id, unsigned parent, std::string_view key);

bool emit_child(emitter &e, json_object *child, unsigned parent, std::string_view key,
		std::vector<unsigned> &ids)
{
	unsigned id = e.next_id++;
	ids.push_back(id);
	if (brej_plain_key(key)) {
		e.out.append(e.prefix);
		e.out += "_bj_";
		e.out += std::to_string(parent);
		e.out += '_';
		e.out.append(key);
		e.out += '=';
		e.out += std::to_string(id);
		e.out += '\n';
	}
	return emit_node(e, child, id, parent, key);
}

bool emit_node(emitter &e, json_object *obj, unsigned id, unsigned parent, std::string_view key)
{
	json_type t = json_object_get_type(obj);
	assign_quoted(e, 'T', id, type_name(t));
	assign_quoted(e, 'N', id, key);
	assign_number(e, 'P', id, parent);

	std::vector<unsigned> ids;
	switch (t) {
	case json_type_object: {
		json_object_object_foreach(obj, k, v)
		{
			if (!emit_child(e, v, id, k, ids))
				return false;
		}
		break;
	}
	case json_type_array: {
		size_t n = json_object_array_length(obj);
		for (size_t i = 0; i < n; i++)
			if (!emit_child(e, json_object_array_get_idx(obj, i), id,
					std::to_string(i + 1), ids))
				return false;
		break;
	}
	case json_type_string: {
		std::string_view s(json_object_get_string(obj),
				   static_cast<size_t>(json_object_get_string_len(obj)));
		// A shell variable cannot hold a NUL byte; cutting the text there
		// would hand the script a different value than was sent.
		if (s.find('\0') != std::string_view::npos) {
			e.err = "string with a NUL character cannot be held in a shell variable";
			return false;
		}
		assign_quoted(e, 'V', id, s);
		return true;
	}
	case json_type_boolean:
		assign_quoted(e, 'V', id, json_object_get_boolean(obj) ? "1" : "0");
		return true;
	case json_type_int:
	case json_type_double:
		assign_quoted(e, 'V', id, json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN));
		return true;
	case json_type_null:
		assign_quoted(e, 'V', id, "");
		return true;
	}

	std::string list;
	for (unsigned c : ids) {
		list += ' ';
		list += std::to_string(c);
	}
	assign_quoted(e, 'K', id, list);
	assign_number(e, 'L', id, ids.size());
	return true;
}

} // namespace

bool brej_load(std::string_view text, std::string_view prefix, std::string &out,
	       std::string &err)
{
	if (!brej_valid_prefix(prefix)) {
		err = "invalid namespace";
		return false;
	}
	if (text.size() >= 0x7fffffff) {
		err = "text too long";
		return false;
	}
	// json-c wants the terminating NUL to finish a value at the end of text.
	std::string buf(text);
	json_tokener *tok = json_tokener_new();
	if (!tok) {
		err = "out of memory";
		return false;
	}
	json_tokener_set_flags(tok, JSON_TOKENER_STRICT);
	json_object *root = json_tokener_parse_ex(tok, buf.c_str(), static_cast<int>(buf.size() + 1));
	json_tokener_error jerr = json_tokener_get_error(tok);
	json_tokener_free(tok);
	if (!root || jerr != json_tokener_success) {
		json_object_put(root);
		err = jerr == json_tokener_success ? "no JSON value" : json_tokener_error_desc(jerr);
		return false;
	}
	json_type t = json_object_get_type(root);
	if (t != json_type_object && t != json_type_array) {
		json_object_put(root);
		err = "not an object or array";
		return false;
	}

	std::string text_out;
	emitter e{prefix, text_out, 2, {}};
	bool ok = emit_node(e, root, 1, 0, "");
	json_object_put(root);
	if (!ok) {
		err = e.err;
		return false;
	}
	std::string tail = std::string(prefix) + "_bj_n=" + std::to_string(e.next_id - 1) + '\n' +
			   std::string(prefix) + "_bj_c=1\n";
	out += text_out;
	out += tail;
	return true;
}
