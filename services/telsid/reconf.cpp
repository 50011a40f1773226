// Reconfigure messages: a RENEW request to a client that accepts them,
// authenticated with the key it was given, retransmitted at 2, 4, 8 ... s.
#include "binding.h"

#include <cstring>
#include <ctime>

static uint32_t replay_counter;

void dhcpv6_replay_value(uint8_t out[8])
{
	dhcpv6_put32(out, static_cast<uint32_t>(time(nullptr)));
	dhcpv6_put32(out + 4, ++replay_counter);
}

void dhcpv6_put_reconf_auth(uint8_t *o, uint8_t kind, const uint8_t *value)
{
	dhcpv6_put16(o, DHCPV6_OPT_AUTH);
	dhcpv6_put16(o + 2, 28);
	o[4] = 3; // reconfigure key protocol
	o[5] = 1; // HMAC-MD5
	o[6] = 0; // monotonic counter
	dhcpv6_replay_value(o + 7);
	o[15] = kind; // 1: the key itself, 2: the message's digest
	if (value)
		memcpy(o + 16, value, 16);
	else
		memset(o + 16, 0, 16);
}

void dhcpv6_hmac_md5(const uint8_t *key, size_t keylen, const uint8_t *msg, size_t len,
                     uint8_t out[16])
{
	uint8_t k[64] = {};
	struct md5_ctx ctx;
	if (keylen > sizeof(k)) {
		md5_begin(&ctx);
		md5_hash(key, keylen, &ctx);
		md5_end(k, &ctx);
	} else {
		memcpy(k, key, keylen);
	}
	uint8_t pad[64];
	for (size_t i = 0; i < sizeof(pad); i++)
		pad[i] = k[i] ^ 0x36;
	uint8_t inner[16];
	md5_begin(&ctx);
	md5_hash(pad, sizeof(pad), &ctx);
	md5_hash(msg, len, &ctx);
	md5_end(inner, &ctx);
	for (size_t i = 0; i < sizeof(pad); i++)
		pad[i] = k[i] ^ 0x5c;
	md5_begin(&ctx);
	md5_hash(pad, sizeof(pad), &ctx);
	md5_hash(inner, sizeof(inner), &ctx);
	md5_end(out, &ctx);
}

size_t dhcpv6_reconf_build(struct dhcp_assignment *a, uint8_t *buf, size_t cap)
{
	size_t need = 4 + 14 + 5 + 32 + 4 + a->clid_len;
	if (cap < need)
		return 0;
	uint8_t *p = buf;
	p[0] = DHCPV6_MSG_RECONFIGURE;
	p[1] = p[2] = p[3] = 0;
	p += 4;
	dhcpv6_server_id(a->iface, p);
	p += 14;
	dhcpv6_put16(p, DHCPV6_OPT_RECONF_MSG);
	dhcpv6_put16(p + 2, 1);
	p[4] = DHCPV6_MSG_RENEW;
	p += 5;
	uint8_t *auth = p;
	dhcpv6_put_reconf_auth(p, 2, nullptr);
	p += 32;
	dhcpv6_put16(p, DHCPV6_OPT_CLIENTID);
	dhcpv6_put16(p + 2, a->clid_len);
	memcpy(p + 4, a->clid_data, a->clid_len);
	p += 4 + a->clid_len;
	size_t len = static_cast<size_t>(p - buf);
	uint8_t mac[16];
	dhcpv6_hmac_md5(a->key, sizeof(a->key), buf, len, mac);
	memcpy(auth + 16, mac, 16);
	return len;
}

static void send_reconf(struct dhcp_assignment *a)
{
	uint8_t buf[4 + 14 + 5 + 32 + 4 + DHCPV6_CLIENTID_MAX];
	size_t len = dhcpv6_reconf_build(a, buf, sizeof(buf));
	if (!len || a->iface->dhcpv6_event.sloop_rec.fd < 0)
		return;
	struct iovec iov = {buf, len};
	struct sockaddr_in6 dst = a->peer;
	dhcpv6_send(a->iface->dhcpv6_event.sloop_rec.fd, &dst, &iov, 1, a->iface);
}

static void reconf_timeout(struct sloop_timeout *t)
{
	struct dhcp_assignment *a = container_of(t, struct dhcp_assignment, reconf_timer);
	if (a->reconf_cnt > 0 && a->reconf_cnt < 8) {
		send_reconf(a);
		sloop_timeout_set(t, 2000 << a->reconf_cnt);
		a->reconf_cnt++;
	} else {
		sloop_timeout_cancel(t);
		a->reconf_cnt = 0;
	}
}

void dhcpv6_reconf_start(struct dhcp_assignment *a)
{
	a->reconf_cnt = 1;
	a->reconf_timer.cb = reconf_timeout;
	sloop_timeout_set(&a->reconf_timer, 2000);
	send_reconf(a);
}

void dhcpv6_reconf_stop(struct dhcp_assignment *a)
{
	if (a->reconf_timer.cb)
		sloop_timeout_cancel(&a->reconf_timer);
}
