// Socket addresses: resolving arguments and pushing results.
#pragma once

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "welmo.hpp"

namespace welmo
{

// Pushes the address text and, for IP families, the port; returns how
// many values were pushed.
int push_sockaddr(lua_State *L, const struct sockaddr *sa, socklen_t len);

// A port argument (number, string or nil) as a service string for
// getaddrinfo; nullptr when absent. buf must hold 16 bytes.
const char *opt_service(lua_State *L, int idx, char *buf);

// Fills a Unix address; false when the path does not fit.
bool fill_unix(struct sockaddr_un *sun, socklen_t *len, const char *path, size_t path_len);

// The resolver's error: nil, its code and its text.
int push_gai_error(lua_State *L, int code);

inline constexpr const char *family_supported = "supported values: any, inet, inet6";
extern const word family_words[];

} // namespace welmo
