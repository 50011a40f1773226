// The vesk command: options shared by its sub-commands.
#pragma once

#include <libvesk.h>

#include <string>

struct cli_options {
	const char *socket;
	int timeout;      /* seconds */
	bool timeout_set; /* -t given: listen and wait_for end after it */
	bool simple;      /* -S: compact JSON */
	bool verbose;
};

extern cli_options opts;

/* Each returns the exit status. */
int cmd_call(vesk_context *ctx, int argc, char **argv);
int cmd_list(vesk_context *ctx, int argc, char **argv);
int cmd_wait_for(vesk_context *ctx, int argc, char **argv);
int cmd_listen(vesk_context *ctx, int argc, char **argv);
int cmd_send(vesk_context *ctx, int argc, char **argv);

/* "Command failed: <text>" on standard error; returns the status. */
int cli_fail(int status);
/* Appends a blobval table as a line of JSON (pretty unless -S) to `out`;
 * false when it cannot be formatted (nested too deeply). */
bool cli_format(const blob_attr *msg, bool one_line, std::string &out);
