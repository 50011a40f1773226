// The native half of brej.sh: JSON text to shell assignments, and the
// shell's node stream back to JSON text.
#pragma once

#include <string>
#include <string_view>

// A namespace prefix is empty or a shell name; it starts every variable.
bool brej_valid_prefix(std::string_view prefix);

// Keys made only of these characters get a direct lookup variable; the
// shell library uses the same set, spelled out, so that locale ranges
// cannot make the two disagree.
bool brej_plain_key(std::string_view key);

// Appends `text` as one single-quoted shell word.
void brej_shell_quote(std::string &out, std::string_view text);

// Parses one JSON object or array and appends the assignments that rebuild
// it as the root of the namespace `prefix`. On failure `out` is left as it
// was and `err` says why.
bool brej_load(std::string_view text, std::string_view prefix, std::string &out, std::string &err);

// Reads the stream json_dump writes (per node its type letter with the
// scalar's text, then its key, each ending in a NUL; a container's members
// follow it and the record "e" closes it) and appends the JSON text of the
// outermost container, one line or indented.
bool brej_dump(std::string_view stream, bool indent, std::string &out, std::string &err);
