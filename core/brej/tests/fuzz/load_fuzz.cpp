// JSON text to shell assignments must only ever produce NAME=NUMBER or
// NAME='quoted' lines, and evaluating them (simulated here) and dumping the
// tree again must give back the same JSON value.
#include "brej.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <json-c/json.h>
#include <map>
#include <string>

namespace
{

[[noreturn]] void fail(const char *why, const std::string &out)
{
	fprintf(stderr, "load_fuzz: %s\n--- output ---\n%s\n", why, out.c_str());
	abort();
}

bool name_start(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool name_char(char c)
{
	return name_start(c) || (c >= '0' && c <= '9');
}

// Parses the assignments as the shell would, refusing anything else.
std::map<std::string, std::string> parse_assignments(const std::string &out)
{
	std::map<std::string, std::string> vars;
	size_t i = 0, n = out.size();
	while (i < n) {
		size_t start = i;
		if (!name_start(out[i]))
			fail("line does not start with a name", out);
		while (i < n && name_char(out[i]))
			i++;
		std::string name = out.substr(start, i - start);
		if (i >= n || out[i] != '=')
			fail("name not followed by '='", out);
		i++;
		std::string value;
		if (i < n && out[i] >= '0' && out[i] <= '9') {
			while (i < n && out[i] >= '0' && out[i] <= '9')
				value += out[i++];
		} else {
			// One or more quoted parts joined by \' (an escaped quote).
			for (;;) {
				if (i >= n || out[i] != '\'')
					fail("value is not single-quoted", out);
				size_t close = out.find('\'', i + 1);
				if (close == std::string::npos)
					fail("unterminated quote", out);
				value.append(out, i + 1, close - i - 1);
				i = close + 1;
				if (i + 1 < n && out[i] == '\\' && out[i + 1] == '\'') {
					value += '\'';
					i += 2;
					continue;
				}
				break;
			}
		}
		if (i >= n || out[i] != '\n')
			fail("assignment not followed by a newline", out);
		i++;
		vars[name] = value;
	}
	return vars;
}

std::string get(const std::map<std::string, std::string> &vars, const std::string &name,
                const std::string &out)
{
	auto it = vars.find(name);
	if (it == vars.end())
		fail(("missing variable " + name).c_str(), out);
	return it->second;
}

// The stream json_dump writes, built from the variables as brej.sh walks them.
void emit(const std::map<std::string, std::string> &vars, const std::string &p,
          const std::string &id, const std::string &key, std::string &stream,
          const std::string &out, int depth)
{
	if (depth > 100)
		fail("cycle in the node tree", out);
	std::string d = get(vars, p + "_bj_D" + id, out);
	if (d.empty() || std::string("oasidbn").find(d[0]) == std::string::npos)
		fail("bad type letter", out);
	if (d[0] != 'o' && d[0] != 'a') {
		stream += d + '\0' + key + '\0';
		return;
	}
	stream += std::string(1, d[0]) + '\0' + key + '\0';
	if (vars.count(p + "_bj_P" + id) == 0)
		fail("container without parent", out);
	std::string list = d.substr(1);
	size_t count = 0, pos = 0;
	while (pos < list.size()) {
		if (list[pos] != ' ')
			fail("child list not blank-separated", out);
		size_t end = list.find(' ', pos + 1);
		if (end == std::string::npos)
			end = list.size();
		std::string child = list.substr(pos + 1, end - pos - 1);
		count++;
		std::string ck =
		        d[0] == 'o' ? get(vars, p + "_bj_N" + child, out) : std::to_string(count);
		if (brej_plain_key(ck) && get(vars, p + "_bj_" + id + "_" + ck, out) != child)
			fail("direct key variable points elsewhere", out);
		auto cp = vars.find(p + "_bj_P" + child);
		if (cp != vars.end() && cp->second != id)
			fail("child with another parent", out);
		emit(vars, p, child, d[0] == 'o' ? ck : "", stream, out, depth + 1);
		pos = end;
	}
	if (d[0] == 'a' && get(vars, p + "_bj_L" + id, out) != std::to_string(count))
		fail("array length differs", out);
	stream += std::string("e") + '\0' + '\0';
}

json_object *parse_strict(const std::string &text)
{
	json_tokener *tok = json_tokener_new();
	json_tokener_set_flags(tok, JSON_TOKENER_STRICT);
	json_object *o =
	        json_tokener_parse_ex(tok, text.c_str(), static_cast<int>(text.size() + 1));
	if (json_tokener_get_error(tok) != json_tokener_success) {
		json_object_put(o);
		o = nullptr;
	}
	json_tokener_free(tok);
	return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char *const prefixes[] = {"", "ns", "_x9", "9bad", "a-b"};
	if (size == 0)
		return 0;
	std::string prefix = prefixes[data[0] % 5];
	std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

	std::string out, err;
	bool ok = brej_load(text, prefix, out, err);
	if (!brej_valid_prefix(prefix)) {
		if (ok)
			fail("accepted a bad namespace", out);
		return 0;
	}
	if (!ok) {
		if (!out.empty())
			fail("output left behind on failure", out);
		return 0;
	}
	auto vars = parse_assignments(out);
	if (get(vars, prefix + "_bj_c", out) != "1")
		fail("root not selected", out);

	std::string stream;
	emit(vars, prefix, "1", "", stream, out, 0);
	std::string dumped;
	if (!brej_dump(stream, data[0] & 8, dumped, err))
		fail(("dump failed: " + err).c_str(), out);

	json_object *a = parse_strict(text);
	json_object *b = parse_strict(dumped);
	if (!a || !b)
		fail("round trip text does not parse", dumped);
	// Booleans come back from the shell as 1 and 0 but keep their type.
	if (!json_object_equal(a, b))
		fail(("round trip differs: " + dumped).c_str(), out);
	json_object_put(a);
	json_object_put(b);
	return 0;
}
