// cgi-exec: runs a command that the caller's session may run and returns
// its standard output as the reply body.
#pragma once

#include <map>
#include <string>
#include <vector>

// The fields of a form body (application/x-www-form-urlencoded or
// multipart/form-data); false when the body or its type cannot be read.
bool form_parse(const std::string &content_type, const std::string &body,
                std::map<std::string, std::string> &fields);
// Splits a command line at blanks into its words, never through a shell;
// `normalised` is the words joined by single blanks, the form the ACL
// patterns are matched against. False when empty, when the program is
// not an absolute path, or when a word holds a control character.
bool command_split(const std::string &line, std::vector<std::string> &argv,
                   std::string &normalised);
bool session_id_ok(const std::string &id);
