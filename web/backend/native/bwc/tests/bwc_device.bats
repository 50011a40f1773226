#!/usr/bin/env bats
# yuvo-bwc in devices: the client and daemon pair in a fresh one, a
# simulated radio, and traffic from the LAN host in a booted one.

D=$SOURCE_DIR/web/backend/native/bwc/tests/device

@test "client and daemon: usage, names, pid file, title, rows, end, -t, stale pid file, short name" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$D/lifecycle.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^ok stale pid file$"
	echo "$output" | grep -q "^ok short name$"
}

@test "connections from the kernel's table: none, then inserted ones without TIME_WAIT and loopback" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$D/conntrack.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	if echo "$output" | grep -q "^skip: "; then
		skip "$(echo "$output" | sed -n 's/^skip: //p')"
	fi
	echo "$output" | grep -q "^ok tracked connections counted$"
}

@test "a simulated radio's station: rate, signal, radio rows for later interfaces" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		env BUILD_DIR="$BUILD_DIR" /bin/sh "$D/radio.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^ok wlan1 rate 144400 rssi 196"
}

@test "booted device: interface rows match the counters across pings from the LAN host" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		/bin/sh "$D/traffic.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^ok counters match$"
}
