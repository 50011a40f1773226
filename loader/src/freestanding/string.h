/* The two C library routines the loader provides itself (string.cpp). */
#ifndef LOADER_FREESTANDING_STRING_H
#define LOADER_FREESTANDING_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
void *memcpy(void *dest, const void *src, size_t n);
void *memset(void *dest, int c, size_t n);
#ifdef __cplusplus
}
#endif

#endif
