// The dalk command: shared state of one run and the command handlers.
#pragma once

#include <libdalk/dalk.h>

#include <cstdio>
#include <string>
#include <vector>

struct cli {
	dalk_context *ctx = nullptr;
	bool quiet = false;
	FILE *input = stdin; // import and batch
	bool in_batch = false;
	std::string where; // batch: "line N: <command>", put before each error
};

using args = std::vector<std::string>;

// Run one command (name in a[0]); returns the exit status.
int run_command(cli &c, const args &a);
int cmd_batch(cli &c, const args &a);

// Print "dalk: [<where>: ]<error>" unless quiet; returns 1.
int fail(cli &c, int err);

// A pointer parsed from `text`, kept alive with its buffer.
struct ptr_arg {
	std::string buf;
	dalk_ptr ptr{};
};
int lookup(cli &c, const std::string &text, ptr_arg &out);

void print_section(cli &c, dalk_package *p, dalk_section *s);
void print_option(dalk_package *p, dalk_section *s, dalk_option *o);
void print_changes(dalk_package *p);
