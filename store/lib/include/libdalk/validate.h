/*
 * Validation datatypes: expressions such as "uinteger", "or(cidr4,ipmask4)",
 * "list(macaddr)", "range(1,100)" or `or("SNAT", "DNAT")`. A type name takes
 * optional arguments in parentheses; `or`, `and`, `not`, `neg` and `list`
 * combine others, a quoted string matches itself.
 */
#ifndef LIBDALK_VALIDATE_H
#define LIBDALK_VALIDATE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

struct dalk_datatype;

/* A parsed expression, or NULL for bad syntax or an unknown type name. */
struct dalk_datatype *dalk_datatype_parse(const char *expr);
void dalk_datatype_free(struct dalk_datatype *dt);
/* Whether the value is of the type. */
bool dalk_datatype_check(const struct dalk_datatype *dt, const char *value);
/* Whether the expression is a list(...), which checks each blank-separated
 * word of a value. */
bool dalk_datatype_is_list(const struct dalk_datatype *dt);

/* One-shot: 0 valid, 1 invalid, -1 bad expression. */
int dalk_validate(const char *expr, const char *value);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
