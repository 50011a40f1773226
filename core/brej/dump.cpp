// The shell's node stream back to JSON text. Scalars arrive as the text the
// script stored; the types decide how it is read, always giving valid JSON.
#include "brej.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <json-c/json.h>
#include <vector>

namespace
{

// One node: its type letter with the scalar's text (the shell's _bj_D
// value; containers send the letter alone, "e" closes one), and its key.
struct record {
	char type;
	std::string_view value, key;
};

bool next_field(std::string_view &stream, std::string_view &field)
{
	size_t end = stream.find('\0');
	if (end == std::string_view::npos)
		return false;
	field = stream.substr(0, end);
	stream.remove_prefix(end + 1);
	return true;
}

bool next_record(std::string_view &stream, record &r)
{
	std::string_view data;
	if (!next_field(stream, data) || !next_field(stream, r.key) || data.empty())
		return false;
	r.type = data[0];
	r.value = data.substr(1);
	return true;
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number_text(std::string_view s)
{
	size_t i = 0, n = s.size();
	auto digits = [&]() {
		size_t start = i;
		while (i < n && s[i] >= '0' && s[i] <= '9')
			i++;
		return i > start;
	};
	if (i < n && s[i] == '-')
		i++;
	if (i < n && s[i] == '0')
		i++;
	else if (!digits())
		return false;
	if (i < n && s[i] == '.') {
		i++;
		if (!digits())
			return false;
	}
	if (i < n && (s[i] == 'e' || s[i] == 'E')) {
		i++;
		if (i < n && (s[i] == '+' || s[i] == '-'))
			i++;
		if (!digits())
			return false;
	}
	return i == n;
}

json_object *make_int(const std::string &v)
{
	errno = 0;
	char *end;
	long long ll = strtoll(v.c_str(), &end, 10);
	if (errno == ERANGE && ll > 0) {
		errno = 0;
		unsigned long long ull = strtoull(v.c_str(), nullptr, 10);
		return json_object_new_uint64(ull);
	}
	return json_object_new_int64(ll);
}

json_object *make_double(const std::string &v)
{
	double d = strtod(v.c_str(), nullptr);
	if (!std::isfinite(d))
		return json_object_new_null();
	// Keep the stored spelling when it is already a JSON number, so that
	// loaded values come back unchanged.
	if (json_number_text(v))
		return json_object_new_double_s(d, v.c_str());
	return json_object_new_double(d);
}

json_object *make_boolean(const std::string &v)
{
	if (v == "true")
		return json_object_new_boolean(1);
	return json_object_new_boolean(strtol(v.c_str(), nullptr, 10) != 0);
}

// json-c's null is the null pointer, so success is reported apart.
bool make_scalar(const record &r, json_object *&value, std::string &err)
{
	std::string v(r.value);
	switch (r.type) {
	case 's':
		value = json_object_new_string_len(v.data(), static_cast<int>(v.size()));
		return true;
	case 'i':
		value = make_int(v);
		return true;
	case 'd':
		value = make_double(v);
		return true;
	case 'b':
		value = make_boolean(v);
		return true;
	case 'n':
		value = nullptr;
		return true;
	}
	err = "unknown node type";
	return false;
}

// Puts a finished value into the open container, or makes it the root.
void attach(std::vector<json_object *> &stack, json_object *&root, std::string_view key,
            json_object *value)
{
	if (stack.empty()) {
		root = value;
		return;
	}
	json_object *parent = stack.back();
	if (json_object_get_type(parent) == json_type_array)
		json_object_array_add(parent, value);
	else
		json_object_object_add_ex(parent, std::string(key).c_str(), value, 0);
}

} // namespace

bool brej_dump(std::string_view stream, bool indent, std::string &out, std::string &err)
{
	std::vector<json_object *> stack;
	json_object *root = nullptr;
	record r;
	bool ok = true;
	while (!root && ok) {
		if (!next_record(stream, r)) {
			err = "truncated node stream";
			ok = false;
			break;
		}
		if (r.type == 'e') {
			if (stack.empty()) {
				err = "unbalanced node stream";
				ok = false;
				break;
			}
			json_object *done = stack.back();
			stack.pop_back();
			if (stack.empty())
				root = done;
			else
				json_object_put(done);
			continue;
		}
		if (r.type == 'o' || r.type == 'a') {
			json_object *c =
			        r.type == 'o' ? json_object_new_object() : json_object_new_array();
			json_object *none = nullptr;
			attach(stack, none, r.key, c);
			if (!stack.empty())
				json_object_get(
				        c); // the parent holds one reference, the stack another
			stack.push_back(c);
			continue;
		}
		json_object *v;
		if (!make_scalar(r, v, err)) {
			ok = false;
			break;
		}
		if (stack.empty()) {
			err = "scalar outside a container";
			json_object_put(v);
			ok = false;
			break;
		}
		attach(stack, root, r.key, v);
	}
	for (json_object *o : stack)
		json_object_put(o);
	if (!ok) {
		json_object_put(root);
		return false;
	}
	int flags = JSON_C_TO_STRING_NOSLASHESCAPE |
	            (indent ? JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED
	                    : JSON_C_TO_STRING_SPACED);
	out += json_object_to_json_string_ext(root, flags);
	out += '\n';
	json_object_put(root);
	return true;
}
