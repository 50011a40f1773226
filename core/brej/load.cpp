// JSON text to shell assignments. Every node gets a number (the root is 1);
// <prefix>_bj_D<n> holds a type letter (o object, a array, s string, i int,
// d double, b boolean, n null) followed by the scalar's text or, for a
// container, its child numbers each after a blank. Object members also get
// _bj_N<n> (the key), containers _bj_P<n> (the parent) and arrays _bj_L<n>
// (the length). A member whose key is made of name characters, and every
// array element (keyed by its 1-based index), gets <prefix>_bj_<parent>_<key>
// holding its number. The shell's variable lookup slows down with the
// number of variables, so nodes carry no more than these.
// Every value is single-quoted; names come only from the checked prefix,
// numbers and plain keys, so evaluating the output assigns data and runs
// nothing.
#include "brej.h"

#include <json-c/json.h>
#include <vector>

namespace
{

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

void assign_number(emitter &e, char kind, unsigned id, unsigned long value)
{
	name(e, kind, id);
	e.out += std::to_string(value);
	e.out += '\n';
}

// _bj_D<id>: the type letter in front of the text.
void assign_data(emitter &e, unsigned id, char type, std::string_view text)
{
	name(e, 'D', id);
	std::string v(1, type);
	v.append(text);
	brej_shell_quote(e.out, v);
	e.out += '\n';
}

bool emit_node(emitter &e, json_object *obj, unsigned id, unsigned parent);

bool emit_child(emitter &e, json_object *child, unsigned parent, std::string_view key,
                bool in_object, std::vector<unsigned> &ids)
{
	unsigned id = e.next_id++;
	ids.push_back(id);
	if (in_object) {
		name(e, 'N', id);
		brej_shell_quote(e.out, key);
		e.out += '\n';
	}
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
	return emit_node(e, child, id, parent);
}

bool emit_node(emitter &e, json_object *obj, unsigned id, unsigned parent)
{
	json_type t = json_object_get_type(obj);
	std::vector<unsigned> ids;
	switch (t) {
	case json_type_object: {
		json_object_object_foreach(obj, k, v)
		{
			if (!emit_child(e, v, id, k, true, ids))
				return false;
		}
		break;
	}
	case json_type_array: {
		size_t n = json_object_array_length(obj);
		for (size_t i = 0; i < n; i++)
			if (!emit_child(e, json_object_array_get_idx(obj, i), id,
			                std::to_string(i + 1), false, ids))
				return false;
		assign_number(e, 'L', id, n);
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
		assign_data(e, id, 's', s);
		return true;
	}
	case json_type_boolean:
		assign_data(e, id, 'b', json_object_get_boolean(obj) ? "1" : "0");
		return true;
	case json_type_int:
		assign_data(e, id, 'i',
		            json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN));
		return true;
	case json_type_double:
		assign_data(e, id, 'd',
		            json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN));
		return true;
	case json_type_null:
		assign_data(e, id, 'n', "");
		return true;
	}

	std::string list;
	for (unsigned c : ids) {
		list += ' ';
		list += std::to_string(c);
	}
	assign_data(e, id, t == json_type_object ? 'o' : 'a', list);
	assign_number(e, 'P', id, parent);
	return true;
}

} // namespace

bool brej_load(std::string_view text, std::string_view prefix, std::string &out, std::string &err)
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
	json_object *root =
	        json_tokener_parse_ex(tok, buf.c_str(), static_cast<int>(buf.size() + 1));
	json_tokener_error jerr = json_tokener_get_error(tok);
	json_tokener_free(tok);
	if (!root || jerr != json_tokener_success) {
		json_object_put(root);
		err = jerr == json_tokener_success ? "no JSON value"
		                                   : json_tokener_error_desc(jerr);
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
	bool ok = emit_node(e, root, 1, 0);
	json_object_put(root);
	if (!ok) {
		err = e.err;
		return false;
	}
	std::string p(prefix);
	out += text_out;
	out += p + "_bj_n=" + std::to_string(e.next_id - 1) + '\n' + p + "_bj_c=1\n";
	return true;
}
