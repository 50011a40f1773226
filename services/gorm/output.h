// Progress, warning and error lines on standard error.
#pragma once

#include <cstdarg>

void gorm_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void gorm_warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "Error: " and the text, then exit status 1.
[[noreturn]] void gorm_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
