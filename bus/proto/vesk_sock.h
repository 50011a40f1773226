/*
 * Socket framing shared by veskd and libvesk: one send or receive on the
 * bus socket, with the descriptor that may travel along (SCM_RIGHTS).
 * Internal to both; libvesk does not export these.
 */
#pragma once

#include <cstddef>
#include <sys/types.h>

struct vesk_msghdr;

/* Descriptors one receive takes at most; more end up as a truncation. */
#define VESK_SOCK_MAX_FDS 8

/* One non-blocking sendmsg of data, carrying fd (when >= 0) on its first
 * byte; retried on EINTR. Returns what sendmsg returns. */
__attribute__((visibility("hidden"))) ssize_t vesk_sock_send(int sock, const void *data, size_t len,
                                                             int fd);

/* One non-blocking recvmsg into buf (descriptors close on exec). When it
 * returns 0 or more, the descriptors that came along are in fds (room for
 * VESK_SOCK_MAX_FDS), their count in *nfds, and *truncated says whether the
 * kernel had more control data than fit. Returns what recvmsg returns;
 * EINTR is the caller's to retry. */
__attribute__((visibility("hidden"))) ssize_t
vesk_sock_recv(int sock, void *buf, size_t len, int *fds, size_t *nfds, bool *truncated);

/* The message at the front of buf, of which avail bytes have arrived: 1
 * with its header and total length when all of it is there, 0 when more
 * must arrive, -1 when the stream is broken. */
__attribute__((visibility("hidden"))) int vesk_sock_next_msg(const void *buf, size_t avail,
                                                             struct vesk_msghdr *hdr, size_t *len);
