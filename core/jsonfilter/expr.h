// A jsonfilter expression: a path from the root (`@` or `$`) through
// members, indexes, wildcards and filters, optionally named for a shell
// assignment (`VAR=@.path`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct json_object;

enum class step_kind { member, index, wildcard, filter };

struct step {
	step_kind kind;
	std::string name; // member
	long long index;  // index; negative counts from the end
	int filter;       // filter: node number in expression::nodes
};

struct path {
	std::vector<step> steps;
};

enum class node_kind { or_, and_, not_, compare, test };
enum class cmp_op { eq, ne, lt, le, gt, ge };

// An operand of a comparison: a path (`@` the tested element, `$` the
// document) or a literal.
struct operand {
	bool is_path;
	bool from_root;
	int path; // in expression::paths
	enum class lit { null_, boolean, number, string } lit_kind;
	bool boolean;
	double number;
	std::string string;
};

struct node {
	node_kind kind;
	cmp_op op;
	int left, right; // or_, and_, not_ (left only): node numbers
	operand a, b;    // compare: a op b; test: a alone
};

struct expression {
	std::string variable; // set for VAR=<path>
	path top;
	std::vector<path> paths;
	std::vector<node> nodes;
};

// Parses `text`; on failure returns false with a message naming the place.
bool expr_parse(std::string_view text, expression &out, std::string &err);

// Appends every value the expression selects from `doc`, at most `limit`
// (0: no limit). json-c's null is the null pointer, so a selected null is a
// null entry of the list.
struct result_list {
	std::vector<json_object *> values;
};
void expr_eval(const expression &e, json_object *doc, result_list &out, size_t limit);
