#!/usr/bin/env bats
# The run-once migration of the resolver file path and the NTP hook.

setup_file() {
	[ "$(id -u)" = 0 ] || skip "needs root"
	OUT=$(mktemp "$BUILD_DIR/dns-dhcp-hooks.XXXXXX")
	export OUT
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- sh "$BATS_TEST_DIRNAME/hooks" >"$OUT" 2>&1
}

teardown_file() {
	[ -n "${OUT:-}" ] && rm -f "$OUT"
}

line() {
	sed -n "s/^$1: //p" "$OUT"
}

@test "the migration moves only the old resolver file path, and always succeeds" {
	cat "$OUT"
	[ "$(line migrated)" = "0 /tmp/resolv.conf.d/resolv.conf.auto" ]
	[ "$(line kept)" = "0 /tmp/other" ]
}

@test "the NTP hook marks the time valid once and sends SIGINT to every dnsmasq instance" {
	[ "$(line 'other action')" = none ]
	[ "$(line stratum)" = "ntpd says time is valid" ]
	[ "$(line signal)" = '{ "name": "dnsmasq", "signal": 2 }' ]
	[ "$(line again)" = 0 ]
}
