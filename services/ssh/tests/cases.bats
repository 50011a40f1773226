#!/usr/bin/env bats
# The init script's server command lines, messages and log lines for a
# table of dropbear packages (cases/*/expect), made in a device against a
# bus that holds the interface status of cases/network.json.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	OUT=$(mktemp -d "$BUILD_DIR/ssh-cases.XXXXXX")
	export OUT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- \
		sh "$BATS_TEST_DIRNAME/run-cases" "$OUT" "$BATS_TEST_DIRNAME"/cases/*/ >"$OUT.log" 2>&1
}

teardown_file() {
	[ -n "${OUT:-}" ] && rm -rf "$OUT" "$OUT.log"
}

same() {
	local f
	[ -d "$OUT/$1" ] || { cat "$OUT.log"; return 1; }
	for f in "$BATS_TEST_DIRNAME/cases/$1/expect"/*; do
		diff -u "$f" "$OUT/$1/${f##*/}"
	done
	for f in commands log; do
		[ -e "$OUT/$1/$f" ] && [ ! -e "$BATS_TEST_DIRNAME/cases/$1/expect/$f" ] && return 1
	done
	return 0
}

@test "shipped package: one server on port 22 with the default keep-alive and tries, announced over mDNS" {
	same shipped
}

@test "every option in its place; addresses of the interface; out-of-range window and zero values add nothing" {
	same options
}

@test "pid files count the servers started, disabled sections skipped" {
	same two
}

@test "a section failing validation or without addresses starts nothing; the others start" {
	same bad
}

@test "unusable key files are skipped with a warning; rsakeyfile is still taken, with its notice" {
	same keys
}

@test "at boot a section bound to an interface waits for its trigger" {
	same boot
}
