/*
 * Opens a socket in one call: a Unix, TCP or UDP server (bound; stream
 * sockets also listen) or client (connected), close-on-exec unless asked
 * otherwise. Returns the descriptor, or a negative value (-errno, or -1 when
 * the address does not resolve).
 */
#ifndef LIBSARN_SSOCK_H
#define LIBSARN_SSOCK_H

#ifdef __cplusplus
extern "C" {
#endif

#define SSOCK_TCP 0
#define SSOCK_UDP 1
#define SSOCK_SERVER 0x0100
#define SSOCK_NOCLOEXEC 0x0200
#define SSOCK_NONBLOCK 0x0400
#define SSOCK_NUMERIC 0x0800 /* host and service are numeric, no lookups */
#define SSOCK_IPV6ONLY 0x2000
#define SSOCK_IPV4ONLY 0x4000
#define SSOCK_UNIX 0x8000 /* `host` is the socket path; `service` unused */

int ssock(int type, const char *host, const char *service);

#ifdef __cplusplus
}
#endif

#endif
