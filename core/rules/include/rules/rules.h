/*
 * The JSON rule-script interpreter: trigger rules of services and the
 * uevent rules of the service manager.
 *
 * A script is a blobval array. Its statements are arrays whose first
 * element names them; a block is one statement or an array of statements:
 *
 *   ["if", <condition>, <then block>, <else block>?]
 *   ["case", <variable>, {<value>: <block>, ...}]
 *   [<command name>, <arguments>...]   anything else: handed to ops->command
 *
 * Conditions (true or false literals are conditions too):
 *
 *   ["eq", <variable>, <value or array of values>]   the value equals one
 *   ["regex", <variable>, <pattern or array>]        extended POSIX regex
 *   ["has", <variable>...]                           every variable is set
 *   ["isdir", <path>]                                the path is a directory
 *   ["and", <conditions>...], ["or", <conditions>...], ["not", <condition>]
 *
 * Variables are the members of the event's table (strings, numbers and
 * booleans, compared as text); ops->var may supply further ones. Paths and
 * command arguments may name variables as %NAME% (rules_expand).
 *
 * Malformed statements and conditions are reported to ops->error and count
 * as false; nesting deeper than RULES_MAX_DEPTH stops the script there.
 */
#ifndef RULES_RULES_H
#define RULES_RULES_H

#include <stdbool.h>

#include <libsarn/blobval.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RULES_MAX_DEPTH 32

struct rules_ctx;

struct rules_ops {
	/* A command statement: `cmd` is the whole array, `name` its first element. */
	void (*command)(struct rules_ctx *ctx, const char *name, struct blob_attr *cmd,
	                struct blob_attr *vars);
	/* Optional: a variable the event does not hold; NULL when unknown. */
	const char *(*var)(struct rules_ctx *ctx, const char *name, struct blob_attr *vars);
	/* Optional: a statement or condition that cannot be evaluated. */
	void (*error)(struct rules_ctx *ctx, const char *msg, struct blob_attr *where);
};

struct rules_ctx {
	const struct rules_ops *ops;
	void *priv;
	/* interpreter use */
	int depth;
	char num[32];
};

/* Runs the script `block` for the event `vars` (a blobval table, a message,
 * or NULL). Returns the number of commands run, or -1 when the script is
 * no array. */
int rules_run(struct rules_ctx *ctx, struct blob_attr *block, struct blob_attr *vars);

/* Evaluates one condition. */
bool rules_condition(struct rules_ctx *ctx, struct blob_attr *cond, struct blob_attr *vars);

/* The text of a variable, or NULL. Numbers are formatted into the context
 * and stay valid until the next look-up. */
const char *rules_var(struct rules_ctx *ctx, struct blob_attr *vars, const char *name);

/* `str` with every %NAME% replaced by the variable's text (empty when
 * unset) and %% by a percent sign; malloc()ed, NULL on failure. */
char *rules_expand(struct rules_ctx *ctx, struct blob_attr *vars, const char *str);

/* Whether an event name matches a rule's pattern: equal, or a shell
 * wildcard pattern ("interface.*"). */
bool rules_event_match(const char *pattern, const char *event);

#ifdef __cplusplus
}
#endif

#endif
