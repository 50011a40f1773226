// A command fed through a pipe on its standard input, one at a time.
#pragma once

#include <cstddef>

// False when the command cannot be found or started; nothing is open then.
bool gorm_pipe_open(const char *command, const char *const *args);
void gorm_pipe_write(const char *text, size_t len);
void gorm_pipe_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void gorm_pipe_close();
bool gorm_pipe_is_open();
