#!/usr/bin/env bats
# yuvo.http and the templates behind the real sorvex in a booted device.

@test "multipart upload from curl and a translated template through sorvex" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$SOURCE_DIR/web/backend/http/tests/device/device.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}
