/*
 * The common log call: messages of a syslog priority (LOG_ERR .. LOG_DEBUG)
 * up to a threshold go to standard error, syslog or the kernel log.
 */
#ifndef LIBSARN_SLOG_H
#define LIBSARN_SLOG_H

#include <syslog.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Channels, combinable; standard error is used until slog_open. */
enum {
	SLOG_STDERR = 1 << 0, /* the message and a newline */
	SLOG_SYSLOG = 1 << 1, /* facility daemon, with the pid */
	SLOG_KMSG = 1 << 2,   /* /dev/kmsg, for the time before the log daemon runs */
};

/* Select the channels and the identity (copied; NULL keeps the current
 * one, "sarn" by default). Reopens syslog or the kernel log as needed. */
void slog_open(int channels, const char *ident);
/* Log priorities up to `prio` (numerically), LOG_INFO by default. */
void slog_threshold(int prio);
void slog(int prio, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#define SLOG(prio, ...) slog(prio, __VA_ARGS__)
#define SLOG_ERR(...) slog(LOG_ERR, __VA_ARGS__)
#define SLOG_WARN(...) slog(LOG_WARNING, __VA_ARGS__)
#define SLOG_NOTICE(...) slog(LOG_NOTICE, __VA_ARGS__)
#define SLOG_INFO(...) slog(LOG_INFO, __VA_ARGS__)
#define SLOG_DBG(...) slog(LOG_DEBUG, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
