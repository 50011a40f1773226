#!/usr/bin/env bats
# yuvo-peeraddr in the booted device: through /cgi-bin/cgi-exec with curl
# from the LAN host, and with the CGI variables set by hand.

@test "peer address of the LAN host, a peer behind a gateway, no route, JSON escaping" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$BATS_TEST_DIRNAME/device/peeraddr.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}
