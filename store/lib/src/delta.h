// Delta files: one staged change per line, in the quoting of the package
// files, named after the package in a delta directory:
//
//   add <section> <type>                 anonymous section (generated name)
//   section <section> <type>             named section created or retyped
//   option <section> <option> <value>    option set (empty value: removed)
//   list <section> <option> <value>      item appended
//   unlist <section> <option> <value>    items equal to value removed
//   delete <section> [<option>]
//   rename <section> [<option>] <name>
//   reorder <section> <position>
#pragma once

#include "internal.h"

#include <string>
#include <string_view>
#include <vector>

namespace dalk
{

void format_delta(std::string &out, const dalk_delta *d);
// Parse delta text into records appended to `out` (lines that do not
// parse are passed over: the file is the store's own).
void parse_delta(std::string_view text, dalk_list *out);
// Apply records to a package without recording them again; a change
// whose target is gone is passed over.
void apply_delta(dalk_context *ctx, dalk_package *p, dalk_list *deltas);
std::string delta_file(const char *dir, const char *package);
// Append formatted records to a delta file, all of them or (throwing an
// I/O error) none.
void append_records(const std::string &path, const std::string &records);
// Read `dir/package`, under the directory's shared lock unless the caller
// holds the exclusive one; false when absent.
bool read_delta_file(const char *dir, const char *package, std::string &out, bool locked);

} // namespace dalk
