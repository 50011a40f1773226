// Text forms of switch values and the help and show outputs.
#pragma once

#include "switch_client.h"

#include <cstdio>
#include <string>

std::string value_text(uint32_t port, const switch_value &v);
// A value typed on the command line; false when the text does not fit.
bool value_parse(uint32_t type, const char *text, switch_value *out);

int print_help(FILE *f, switch_conn *c, const switch_info &info);
int print_show(FILE *f, switch_conn *c, const switch_info &info);
