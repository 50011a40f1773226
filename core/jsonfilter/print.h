// How jsonfilter writes what an expression selected.
#pragma once

#include "expr.h"

#include <string>

enum class print_mode { value, type };

// Scalars plainly (strings without quotes), objects and arrays as compact
// JSON; with `type` the json-c type name instead.
std::string print_value(json_object *v, print_mode mode);

// `export VAR='v1 v2';` with every value single-quoted for the shell.
std::string print_assignment(const std::string &var, const result_list &r, print_mode mode);
