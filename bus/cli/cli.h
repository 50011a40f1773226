// The vesk command: options shared by its sub-commands.
#pragma once

#include <libvesk.h>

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
/* Prints a blobval table as JSON (pretty unless -S); false on failure. */
bool cli_print(const blob_attr *msg, bool one_line);
