#!/usr/bin/env bats
# gorm against real iptables-legacy tables inside the device sandbox.

setup_file() {
	work=$(mktemp -d -p "$BUILD_DIR" gorm-test.XXXXXX)
	export work
	# Kernels differ (a user-space kernel implements only part of
	# netfilter): find the tables of the golden saves this one takes.
	"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh \
		"$SOURCE_DIR/services/gorm/tests/device.sh" probe "$work/probe" \
		"$SOURCE_DIR"/services/gorm/tests/golden/*.v4 "$SOURCE_DIR"/services/gorm/tests/golden/*.v6 ||
		"$SOURCE_DIR/sim/device" --root "$IMAGE_ROOT" run -- /bin/sh \
			"$SOURCE_DIR/services/gorm/tests/device.sh" probe "$work/probe" \
			"$SOURCE_DIR"/services/gorm/tests/golden/*.v4 "$SOURCE_DIR"/services/gorm/tests/golden/*.v6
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

# The tables this kernel lacks ("IPv4 raw"), reported once per test.
missing_tables() {
	if [ -s "$work/probe/missing" ]; then
		echo "# skipping the checks of tables this kernel lacks: $(tr '\n' ',' < "$work/probe/missing")" >&3
	fi
}

# A save (family $2) or a progress log without the tables this kernel lacks.
without_missing() {
	awk -v fam="${2-}" -v list="$work/probe/missing" '
		BEGIN { while ((getline l < list) > 0) missing[l] = 1 }
		/^\*[a-z]+$/ && fam != "" { skip = (fam " " substr($0, 2)) in missing }
		/^ \* Populating / { skip = ($3 " " $4) in missing; if (skip) next }
		/^ \* / && !/^ \* Populating / { skip = 0 }
		!skip { print }
		fam != "" && /^COMMIT$/ { skip = 0 }
	' "$1"
}

# Whether exit status $2 is the wanted $1: where the kernel lacks a table
# that gorm fills, the refused commit makes it 1.
status_is() {
	[ "$2" = "$1" ] || { [ -s "$work/probe/missing" ] && [ "$2" = 1 ]; }
}

# Prints the differences and fails when the two differ, leaving out the
# tables this kernel lacks; the family is taken from a .v4 or .v6 name.
same() {
	local fam=""
	case $1 in
	*.v4 | *.r4) fam=IPv4 ;;
	*.v6 | *.r6) fam=IPv6 ;;
	esac
	diff -u <(without_missing "$1" "$fam") <(without_missing "$2" "$fam")
}

@test "fixture packages give the golden tables, and print replays to the same tables" {
	missing_tables
	device golden "$work/golden" "$here"/fixtures/*.conf
	for f in "$here"/fixtures/*.conf; do
		n=$(basename "$f" .conf)
		if [ -n "${GORM_UPDATE_GOLDEN-}" ]; then
			cp "$work/golden/$n.v4" "$here/golden/$n.v4"
			cp "$work/golden/$n.v6" "$here/golden/$n.v6"
			cp "$work/golden/$n.err" "$here/golden/$n.err"
		fi
		echo "== $n"
		status_is 0 "$(cat "$work/golden/$n.rc")"
		same "$here/golden/$n.v4" "$work/golden/$n.v4"
		same "$here/golden/$n.v6" "$work/golden/$n.v6"
		same "$here/golden/$n.err" "$work/golden/$n.err"
		# the print commands, run by iptables in a fresh namespace
		cat "$work/golden/$n.replay.err"
		[ -s "$work/probe/missing" ] || [ ! -s "$work/golden/$n.replay.err" ]
		same "$work/golden/$n.v4" "$work/golden/$n.r4"
		same "$work/golden/$n.v6" "$work/golden/$n.r6"
		grep -q '^iptables -t filter -A INPUT' "$work/golden/$n.p4"
	done
}

@test "option cases: defaults, aliases and the exact progress and warning lines" {
	missing_tables
	device cases "$work/cases" "$here/option_cases.txt"
	failed=0
	for f in "$work/cases"/*.want.conf; do
		n=$(basename "$f" .want.conf)
		if [ "$n" = kernel_refuses_a_rule ] && [ "$(cat "$work/probe/mac_in_output")" != refused ]; then
			echo "# skipping $n: this kernel takes a MAC match in OUTPUT" >&3
			continue
		fi
		want_rc=0
		[ -e "$work/cases/$n.want.rc" ] && want_rc=$(cat "$work/cases/$n.want.rc")
		if ! same "$work/cases/$n.want.err" "$work/cases/$n.err" ||
			! status_is "$want_rc" "$(cat "$work/cases/$n.rc")"; then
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
	status_is 0 "$(cat "$work/stop/stop.rc")"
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
	status_is 0 "$(cat "$work/bus/bus.rc")"
	grep -qx -- '-A INPUT -i br-lan -m comment --comment "!gorm" -j zone_lan_input' "$work/bus/bus.v4"
	grep -qx -- '-A INPUT -i pppoe-wan -m comment --comment "!gorm" -j zone_wan_input' "$work/bus/bus.v4"
	# the masquerading source resolved from the network lan's address
	grep -qx 'IPv4 nat' "$work/probe/missing" ||
		grep -qx -- '-A zone_wan_postrouting -s 192.168.1.0/24 -m comment --comment "!gorm" -j MASQUERADE' "$work/bus/bus.v4"
	# the state file records devices with their networks
	grep -qx "	list device 'br-lan@lan'" "$work/bus/bus.state"
	grep -qx "	list device 'pppoe-wan@wan'" "$work/bus/bus.state"
}

@test "helpers of the shipped list whose module is loaded are attached in raw" {
	[ -d /sys/module/nf_conntrack_ftp ] || skip "the kernel has no FTP conntrack helper loaded"
	if grep -q ' raw$' "$work/probe/missing"; then
		skip "the kernel lacks a raw table"
	fi
	device golden "$work/helpers" "$here/helpers/ftp.conf"
	cat "$work/helpers/ftp.err"
	status_is 0 "$(cat "$work/helpers/ftp.rc")"
	for f in v4 v6; do
		grep -qx -- '-A zone_lan_helper -p tcp -m tcp --dport 21 -m comment --comment "!gorm: FTP passive connection tracking" -j CT --helper ftp' "$work/helpers/ftp.$f"
		! grep -q -- '-A zone_wan_helper' "$work/helpers/ftp.$f"
	done
	grep -qx -- '-A zone_guest_helper -p tcp -m tcp --dport 21 -m comment --comment "!gorm: FTP passive connection tracking" -j CT --helper ftp' "$work/helpers/ftp.v4"
	! grep -q zone_guest "$work/helpers/ftp.v6"
	[ "$(grep -c '     - Using automatic conntrack helper attachment' "$work/helpers/ftp.err")" = 1 ]
	! grep -q 'not loaded' "$work/helpers/ftp.err"
	same "$work/helpers/ftp.v4" "$work/helpers/ftp.r4"
	same "$work/helpers/ftp.v6" "$work/helpers/ftp.r6"
}
