/*
 * The bus wire protocol, shared by veskd and libvesk.
 *
 * A message is an 8-byte header followed by one binary attribute (id 0)
 * whose payload holds the message's attributes (enum vesk_attr):
 *
 *   byte 0      protocol version (0)
 *   byte 1      message type (enum vesk_msg_type); bit 7 set when one
 *               descriptor travels with the message (SCM_RIGHTS)
 *   bytes 2-3   sequence number, big-endian: a request's replies carry it
 *   bytes 4-7   peer, big-endian: the receiving or sending client's id
 *               (see the message types)
 *
 * The body's length comes from its attribute header. A descriptor arrives
 * no later than the first byte of its message; receivers keep arriving
 * descriptors in order and take one for each message flagged with one.
 *
 * Method arguments, replies, notifications and events are blobval tables:
 * VESK_ATTR_DATA carries the table's members as its payload. An object's
 * signature (VESK_ATTR_SIGNATURE) is a table of method name to a table of
 * argument name to blobval type (int32).
 */
#pragma once

#include <libsarn/blob.h>

#include <cstddef>
#include <cstdint>

#define VESK_PROTO_VERSION 0
#define VESK_MSG_HDRLEN 8
#define VESK_MSG_FD 0x80
/* Largest message, header included; larger ones end the connection. */
#define VESK_MAX_MSGLEN (1u << 20)
#define VESK_DEFAULT_SOCKET "/var/run/vesk/vesk.sock"

enum vesk_msg_type {
	VESK_MSG_HELLO,         /* daemon: peer is the client's own id */
	VESK_MSG_STATUS,        /* end of a request: STATUS, OBJID */
	VESK_MSG_DATA,          /* one reply message of a request: DATA (and lookup results) */
	VESK_MSG_LOOKUP,        /* OBJPATH (pattern, optional) */
	VESK_MSG_INVOKE,        /* to the daemon: OBJID METHOD DATA [NO_REPLY];
	                           to an object's owner: the same, peer = caller, USER */
	VESK_MSG_ADD_OBJECT,    /* [OBJPATH] [SIGNATURE]; reply DATA {OBJID OBJTYPE} */
	VESK_MSG_REMOVE_OBJECT, /* OBJID */
	VESK_MSG_SUBSCRIBE,     /* OBJID (the subscriber object) TARGET (the watched one) */
	VESK_MSG_UNSUBSCRIBE,   /* the same; from the daemon: TARGET went away */
	VESK_MSG_NOTIFY,        /* OBJID METHOD (notification type) DATA [NO_REPLY] */
	VESK_MSG_SUBSCRIBERS,   /* daemon to an object's owner: OBJID ACTIVE */
	VESK_MSG_LISTEN,        /* OBJID (the handler object) PATTERN */
	VESK_MSG_SEND_EVENT,    /* METHOD (event name) DATA */
	VESK_MSG_EVENT,         /* daemon to a listener: OBJID METHOD DATA */
	VESK_MSG_MAX,
};

enum vesk_attr {
	VESK_ATTR_UNSPEC,
	VESK_ATTR_STATUS,    /* u32 */
	VESK_ATTR_OBJPATH,   /* string */
	VESK_ATTR_OBJID,     /* u32 */
	VESK_ATTR_METHOD,    /* string */
	VESK_ATTR_OBJTYPE,   /* u32 */
	VESK_ATTR_SIGNATURE, /* nested blobval members */
	VESK_ATTR_DATA,      /* nested blobval members */
	VESK_ATTR_TARGET,    /* u32 */
	VESK_ATTR_ACTIVE,    /* u8 */
	VESK_ATTR_NO_REPLY,  /* u8 */
	VESK_ATTR_PATTERN,   /* string */
	VESK_ATTR_USER,      /* string: the caller's user name */
	VESK_ATTR_MAX,
};

struct vesk_msghdr {
	uint8_t version;
	uint8_t type; /* without VESK_MSG_FD */
	bool has_fd;
	uint16_t seq;
	uint32_t peer;
};

/* Decodes a header; false for an unknown version or type. */
bool vesk_proto_read_hdr(const void *buf, struct vesk_msghdr *hdr);
void vesk_proto_write_hdr(void *buf, const struct vesk_msghdr *hdr);
/* Total length of the message whose first 12 bytes are at `buf`, or 0 when
 * the body header is invalid or the message exceeds VESK_MAX_MSGLEN. */
size_t vesk_proto_msg_len(const void *buf);
/* Sorts the body's attributes into tb[VESK_ATTR_MAX] (NULL where absent)
 * and checks each one's shape; false for a malformed body. */
bool vesk_proto_parse(const struct blob_attr *body, size_t len, struct blob_attr **tb);

/* Name matching of `vesk list`, event listeners and the ACL: a pattern
 * matches a name exactly, or as a prefix when it ends in '*'; NULL or ""
 * matches everything. */
bool vesk_proto_match(const char *pattern, const char *name);
