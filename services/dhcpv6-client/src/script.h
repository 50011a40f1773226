// The state script: one child per report, with the client's view in its
// environment.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>

void script_init(const char *path, const char *ifname);
// Runs the script with `action` after `delay` seconds (see the reporting
// rules in script.cpp).
void script_call(const char *action, int delay, bool resume);

// The environment the script gets, one "NAME=value" string each (exposed for
// the tests).
void script_environment(void (*put)(const std::string &, void *), void *ctx);

// Softwire rules of a MAP-E, MAP-T or LW4o6 container payload.
std::string script_softwire_rules(const char *type, const uint8_t *data, size_t len);
