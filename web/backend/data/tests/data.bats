#!/usr/bin/env bats
# The shipped package, its run-once scripts and yuvo-reload, in devices.

dev() {
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" "$@"
}

here() {
	echo "$SOURCE_DIR/web/backend/data/tests/device"
}

@test "the shipped package reads back as shipped" {
	run dev run -- dalk show yuvo
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$(here)/yuvo.shipped" - <<<"$output"
}

@test "first-start scripts fill themes and diagnostics targets once" {
	run dev run -- sh "$(here)/defaults.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$(here)/defaults.expected" - <<<"$output"
}

@test "yuvo-reload reloads tracked services through their scripts and commands" {
	run dev boot -- sh "$(here)/reload.sh"
	echo "$output"
	[ "$status" -eq 0 ]
	diff -u "$(here)/reload.expected" - <<<"$output"
}

@test "yuvo-reload network reloads the network service" {
	run dev boot -- sh "$(here)/network.sh"
	echo "$output"
	[ "$status" -eq 0 ]
}
