// The parsed form of a datatype expression and the table of type names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct dalk_datatype;

namespace dalk
{

struct type_entry;

struct dt_node {
	enum kind { TYPE, STRING, NUMBER } kind = TYPE;
	const type_entry *type = nullptr;
	std::string text; // string literal, or the number as written
	double number = 0;
	std::vector<dt_node> args;
};

enum arg_kind {
	ARGS_NONE,    // no arguments
	ARGS_NUMBERS, // numbers
	ARGS_TYPES,   // datatype expressions (or string literals)
};

struct type_entry {
	const char *name;
	arg_kind kind;
	int min_args, max_args;
	bool (*check)(const dt_node &n, std::string_view value);
};

const type_entry *find_type(std::string_view name);
bool check_node(const dt_node &n, std::string_view value);

} // namespace dalk

struct dalk_datatype {
	dalk::dt_node root;
};
