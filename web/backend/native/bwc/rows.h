/*
 * The client's output: one JSON array row per non-empty record, oldest
 * first, every row but the last followed by a comma, so that the caller can
 * put the rows between brackets and parse one array.
 */
#ifndef BWC_ROWS_H
#define BWC_ROWS_H

#include "ring.h"

#include <string>

namespace bwc
{

// Appends the rows of `count` records of `kind` starting at `records`.
void format_rows(ring_kind kind, const unsigned char *records, size_t count, std::string &out);

} // namespace bwc

#endif
