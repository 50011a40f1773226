// Access rights of users other than root, from the ACL files.
#pragma once

#include <string>

// Reads every *.json file of `dir`; unreadable or malformed files are
// skipped (and logged).
void acl_load(const char *dir);
// From now on SIGHUP reads the files of `dir` again (through the loop);
// the stop undoes it.
void acl_reload_on_hangup(const char *dir);
void acl_reload_stop();
bool acl_may_call(const std::string &user, const std::string &object, const char *method);
bool acl_may_publish(const std::string &user, const std::string &object);
bool acl_may_send(const std::string &user, const char *event);
// Whether `user` receives the events named `event`.
bool acl_may_listen(const std::string &user, const char *event);
