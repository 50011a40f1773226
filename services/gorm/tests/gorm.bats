#!/usr/bin/env bats
# gorm against real iptables-legacy tables inside the device sandbox.

setup_file() {
	work=$(mktemp -d -p "$BUILD_DIR" gorm-test.XXXXXX)
	export work
}

teardown_file() {
	rm -rf "$work"
}

here="$SOURCE_DIR/services/gorm/tests"

# The sandbox's start can fail intermittently on this kernel; rerun then.
device() {
	local i
	for i in 1 2 3; do
		run "$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh "$here/device.sh" "$@"
		case $output in
		*"host.mnt failed"*) continue ;;
		esac
		break
	done
	echo "$output"
	[ "$status" -eq 0 ]
}

# Prints the differences and fails when the two files differ.
same() {
	diff -u "$1" "$2"
}

@test "fixture packages give the golden tables, and print replays to the same tables" {
	device golden "$work/golden" "$here"/fixtures/*.conf
	for f in "$here"/fixtures/*.conf; do
		n=$(basename "$f" .conf)
		if [ -n "${GORM_UPDATE_GOLDEN-}" ]; then
			cp "$work/golden/$n.v4" "$here/golden/$n.v4"
			cp "$work/golden/$n.v6" "$here/golden/$n.v6"
			cp "$work/golden/$n.err" "$here/golden/$n.err"
		fi
		echo "== $n"
		[ "$(cat "$work/golden/$n.rc")" = 0 ]
		same "$here/golden/$n.v4" "$work/golden/$n.v4"
		same "$here/golden/$n.v6" "$work/golden/$n.v6"
		same "$here/golden/$n.err" "$work/golden/$n.err"
		# the print commands, run by iptables in a fresh namespace
		cat "$work/golden/$n.replay.err"
		[ ! -s "$work/golden/$n.replay.err" ]
		same "$work/golden/$n.v4" "$work/golden/$n.r4"
		same "$work/golden/$n.v6" "$work/golden/$n.r6"
		grep -q '^iptables -t filter -A INPUT' "$work/golden/$n.p4"
	done
}

@test "option cases: defaults, aliases and the exact progress and warning lines" {
	device cases "$work/cases" "$here/option_cases.txt"
	failed=0
	for f in "$work/cases"/*.want.conf; do
		n=$(basename "$f" .want.conf)
		want_rc=0
		[ -e "$work/cases/$n.want.rc" ] && want_rc=$(cat "$work/cases/$n.want.rc")
		if ! diff -u "$work/cases/$n.want.err" "$work/cases/$n.err" ||
			[ "$(cat "$work/cases/$n.rc")" != "$want_rc" ]; then
			echo "case $n failed (exit status $(cat "$work/cases/$n.rc"), expected $want_rc)"
			failed=1
		fi
	done
	[ "$failed" = 0 ]
}

@test "stop removes every rule and chain of gorm and keeps foreign ones" {
	device stop "$work/stop" "$here/fixtures/router.conf"
	# a second start refuses both running families
	[ "$(cat "$work/stop/start2.rc")" = 1 ]
	grep -qx "Warning: The IPv4 firewall appears to be started already. If it is indeed empty, remove the /var/run/gorm.state file and retry." "$work/stop/start2.err"
	grep -qx "Warning: The IPv6 firewall appears to be started already. If it is indeed empty, remove the /var/run/gorm.state file and retry." "$work/stop/start2.err"
	! grep -q Populating "$work/stop/start2.err"
	[ "$(cat "$work/stop/stop.rc")" = 0 ]
	! grep -q gorm "$work/stop/stop.v4"
	! grep -q gorm "$work/stop/stop.v6"
	! grep -q -E 'zone_|_rule|reject|syn_flood' "$work/stop/stop.v4"
	grep -qx -- '-A INPUT -s 192.0.2.7/32 -j DROP' "$work/stop/stop.v4"
	grep -qx -- '-A POSTROUTING -o eth9 -j MASQUERADE' "$work/stop/stop.v4"
	grep -qx -- '-A foreign -m comment --comment "not gorm" -j RETURN' "$work/stop/stop.v4"
	grep -qx -- '-A FORWARD -s 2001:db8::7/128 -j DROP' "$work/stop/stop.v6"
	grep -qx -- ':INPUT ACCEPT' "$work/stop/stop.v4"
	grep -qx -- ':FORWARD ACCEPT' "$work/stop/stop.v6"
	grep -qx ' \* Clearing IPv4 filter table' "$work/stop/stop.err"
	# the state file is gone with the last family, so a second stop refuses
	[ "$(cat "$work/stop/stop.state")" = absent ]
	[ "$(cat "$work/stop/stop2.rc")" = 1 ]
	grep -qx "Warning: The firewall appears to be stopped. Use the 'flush' command to forcefully purge all rules." "$work/stop/stop2.err"
}

@test "zones resolve networks and interface data from the bus, bus entries are checked" {
	device bus "$work/bus" "$here/bus/bus.conf" "$here/bus/interfaces.json" \
		"$here/bus/services.json" "$GORM_TEST_BUS"
	cat "$work/bus/bus.err"
	same "$here/golden/bus.err" "$work/bus/bus.err"
	[ "$(cat "$work/bus/bus.rc")" = 0 ]
	grep -qx -- '-A INPUT -i br-lan -m comment --comment "!gorm" -j zone_lan_input' "$work/bus/bus.v4"
	grep -qx -- '-A INPUT -i pppoe-wan -m comment --comment "!gorm" -j zone_wan_input' "$work/bus/bus.v4"
	# the masquerading source resolved from the network lan's address
	grep -qx -- '-A zone_wan_postrouting -s 192.168.1.0/24 -m comment --comment "!gorm" -j MASQUERADE' "$work/bus/bus.v4"
	# the state file records devices with their networks
	grep -qx "	list device 'br-lan@lan'" "$work/bus/bus.state"
	grep -qx "	list device 'pppoe-wan@wan'" "$work/bus/bus.state"
}
