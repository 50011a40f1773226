#!/usr/bin/env bats
# sorvex in the booted device, asked by curl from the LAN host.

@test "static files, CGI environment and replies, the script queue and time-out" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$SOURCE_DIR/web/server/sorvex/tests/device_http.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}

@test "/vesk JSON-RPC and /cgi-bin/cgi-exec with and without a session" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$SOURCE_DIR/web/server/sorvex/tests/device_vesk.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}
