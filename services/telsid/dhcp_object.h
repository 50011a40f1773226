/*
 * The bus object dhcp of telsid.
 */
#ifndef TELSID_DHCP_OBJECT_H
#define TELSID_DHCP_OBJECT_H
#include "telsid.h"

#include <libvesk.h>

int dhcp_object_add(struct vesk_context *ctx);
/* The reply of ipv6leases, built into b (tests read it without a bus). */
void dhcp_object_ipv6leases(struct blob_buf *b);
/* The reply of ipv4leases: every DHCPv4 server interface, without leases. */
void dhcp_object_ipv4leases(struct blob_buf *b);

#endif
