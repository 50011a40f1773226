/*
 * MD5 message digest (RFC 1321), for checksums of files and generated text
 * and for HMAC-MD5 of DHCPv6 Reconfigure messages.
 */
#ifndef LIBSARN_MD5_H
#define LIBSARN_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_LEN 16

struct md5_ctx {
	uint32_t state[4];
	uint64_t count; /* bytes hashed so far */
	uint8_t block[64];
};

void md5_begin(struct md5_ctx *ctx);
void md5_hash(const void *data, size_t len, struct md5_ctx *ctx);
/* Finish into a 16-byte digest; begin again before reusing `ctx`. */
void md5_end(void *digest, struct md5_ctx *ctx);

/* Digest of a file's content: 0, or a negative errno when it cannot be read. */
int md5sum(const char *path, void *digest);

#ifdef __cplusplus
}
#endif

#endif
