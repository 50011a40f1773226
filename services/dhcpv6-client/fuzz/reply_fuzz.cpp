// Feeds arbitrary datagrams to the validation and handlers of every
// exchange, with a held binding so that the merges and the Reconfigure
// checks run.
#include <string.h>

#include "client.h"
#include "dhcpv6.h"
#include "state.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	static const int types[] = {DHCPV6_MSG_SOLICIT, DHCPV6_MSG_REQUEST, DHCPV6_MSG_INFO_REQ,
	                            DHCPV6_MSG_UNKNOWN};
	int type = types[data[0] % 4];
	for (int s = 0; s < STATE_MAX; ++s)
		state_clear(s);
	static const uint8_t client_id[] = {0, 1, 0, 10, 0, 3, 0, 1, 2, 0, 0, 0, 0, 1};
	state_add(STATE_CLIENT_ID, client_id, sizeof(client_id));
	dhcpv6_test_reset(1 + (data[1] & 1), (data[1] >> 1) % 3, true);
	client_bound = data[1] & 8;
	uint8_t msg[1536];
	size_t len = size - 2 > sizeof(msg) ? sizeof(msg) : size - 2;
	memcpy(msg, data + 2, len);
	// the fuzzer rarely guesses the transaction id: take it from the message
	uint8_t xid[3] = {};
	if (len >= 4)
		memcpy(xid, msg + 1, 3);
	in6_addr src = {}, dst = {};
	src.s6_addr[0] = 0xfe;
	src.s6_addr[1] = 0x80;
	dst.s6_addr[0] = 0x20;
	dhcpv6_receive(type, xid, msg, len, &src, &dst, 1);
	uint8_t out[2048];
	dhcpv6_build(DHCPV6_MSG_RENEW, xid, 0, out, sizeof(out));
	return 0;
}
