#!/usr/bin/env bats
# Pages below /cgi-bin/yuvo through the real sorvex and wemp in a booted
# device, asked by curl from the LAN host.

@test "login, session cookie, 403 without a session, token check and logout through sorvex and wemp" {
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" /bin/sh "$SOURCE_DIR/web/backend/dispatch/tests/device/device.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	! echo "$output" | grep -q "^FAIL"
	echo "$output" | grep -q "^ok old cookie refused"
}

@test "headless chromium logs in and sees the frame page" {
	command -v chromium >/dev/null || skip "no chromium"
	mkdir -p "$BUILD_DIR/test-artifacts"
	run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" --lan-addr 192.168.1.100/24 boot -- \
		env SANITIZE_PRELOAD="${SANITIZE_PRELOAD:-}" ARTIFACTS="$BUILD_DIR/test-artifacts" \
		/bin/sh "$SOURCE_DIR/web/backend/dispatch/tests/device/browser.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	echo "$output" | grep -q "^ok browser login [0-9a-f]\{32\}$"
}
