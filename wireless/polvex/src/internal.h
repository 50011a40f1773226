// What the library's own files share; nothing here is exported.
#pragma once

#include "polvex.h"

#include <cstddef>
#include <cstdint>

#define POLVEX_API __attribute__((visibility("default")))

// Interface, radio and section names reach paths below /sys: only names
// the kernel could give a device pass.
bool polvex_name_ok(const char *name);

// Copies at most size - 1 bytes of src and terminates dst.
void polvex_copy(char *dst, size_t size, const char *src);

// Reads a file into buf (at most size - 1 bytes), without a trailing
// newline; the length, or -1.
int polvex_read_file(const char *path, char *buf, size_t size);
// A decimal number of at most 16 bytes from a file, or -1.
int polvex_read_int(const char *path);
