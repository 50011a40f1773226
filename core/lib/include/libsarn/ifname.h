/*
 * Network interface names as they arrive from configuration, handlers and
 * bus calls. Such names become parts of paths (/sys/class/net/<name>,
 * /proc/sys/net/.../<name>) and arguments of scripts, so every daemon
 * checks them with this one rule before using them.
 */
#ifndef LIBSARN_IFNAME_H
#define LIBSARN_IFNAME_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest name the kernel takes (IFNAMSIZ less the terminating NUL). */
#define IFNAME_MAX_LEN 15

/* True for 1 to IFNAME_MAX_LEN printable ASCII characters other than
 * '/' and ':' (no blanks, controls or bytes above 0x7e), and neither "."
 * nor "..". NULL is not valid. */
bool ifname_valid(const char *name);

#ifdef __cplusplus
}
#endif

#endif
