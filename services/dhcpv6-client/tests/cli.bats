#!/usr/bin/env bats
# The command line: usage, option errors, start-up failures, daemonising.

load netns

@test "usage and option errors exit 1" {
	run "$PELKAST"
	[ "$status" = 1 ]
	[[ "${lines[0]}" = "Usage: pelkast [options] <interface>" ]]
	for args in "-h" "-N maybe eth0" "-x 1:00 eth0" "-x dns: eth0" "-x 0x1f4:ABBA -x 500:ab eth0" "-i nonsense eth0"; do
		# shellcheck disable=SC2086
		run "$PELKAST" $args
		[ "$status" = 1 ] || { echo "$args: $status"; false; }
		[[ "$output" =~ "Usage: pelkast" ]]
	done
	run "$PELKAST" -e -P 56x eth0
	[ "$status" = 1 ]
	[[ "$output" =~ "invalid argument: '56x'" ]]
	run "$PELKAST" -e -c zz eth0
	[ "$status" = 1 ]
	[[ "$output" =~ "Failed to override client-ID" ]]
}

@test "start-up failure exits 3; -d writes the pid file" {
	run "$PELKAST" -e nosuchif0
	[ "$status" = 3 ]
	[[ "$output" =~ "failed to initialize: " ]]
	pk_up
	ip netns exec "$PK_C" "$PELKAST" -d -p "$PK_DIR/d.pid" -s "$PK_DIR/rec.sh" wan0
	pk_wait 5 test -s "$PK_DIR/d.pid"
	pid=$(cat "$PK_DIR/d.pid")
	[ "$(tr -d '\n' < "$PK_DIR/d.pid")" = "$pid" ]
	kill -0 "$pid"
	pk_wait 5 pk_seen started
	kill "$pid"
	pk_wait 10 pk_seen stopped
	pk_down
}
