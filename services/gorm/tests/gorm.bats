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
	# "firewall" events for the devices of networks: add on start, remove
	# on stop, from "/" with only the four variables (and what sh adds)
	cat "$work/bus/events"
	grep -q "^add lan lan br-lan / " "$work/bus/events.start"
	grep -q "^add wan wan pppoe-wan / " "$work/bus/events.start"
	grep -q "^remove lan lan br-lan / " "$work/bus/events"
	grep -q "^remove wan wan pppoe-wan / " "$work/bus/events"
	! grep -q "^remove" "$work/bus/events.start"
	# published includes: only an absolute path of a regular file runs
	[ "$(cat "$work/bus/bus.inc")" = "bus include ran" ]
	# flag 23 recorded for the zones that got add events
	[ "$(grep -Ec "option __flags_v4 '0x8[0-9a-f]{5}'" "$work/bus/bus.state")" = 3 ]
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

@test "usage, queries, includes, kernel settings, conntrack flush, reload, flush and gc" {
	missing_tables
	device commands "$work/cmd" "$here/cmd/includes.conf" "$SOURCE_DIR/services/gorm/files/firewall.config" \
		"$here/fixtures/router.conf" "$here/cmd/ipset.conf"
	c="$work/cmd"
	# the usage: -h, no command, an unknown one, a query without its argument
	for n in 1 2 3 4 5; do
		# the model (and its warnings) comes before the command is looked at
		if [ "$n" = 5 ]; then
			[ ! -s "$c/usage.$n.err" ] # -q
		else
			diff -u "$here/cmd/usage.err" <(tail -n 5 "$c/usage.$n.err")
		fi
		[ "$(cat "$c/usage.$n.rc")" = 1 ]
		[ ! -s "$c/usage.$n.out" ]
	done
	# queries: the name and the exit status
	[ "$(cat "$c/q.network-wan.out")" = "$(printf 'wan\n0')" ]
	[ "$(cat "$c/q.network-wan6.out")" = "$(printf 'wan\n0')" ]
	[ "$(cat "$c/q.network-none.out")" = 1 ]
	[ "$(cat "$c/q.device-eth1.out")" = "$(printf 'wan\n0')" ]
	[ "$(cat "$c/q.device-none.out")" = 1 ]
	[ "$(cat "$c/q.zone-lan.out")" = "$(printf 'br-lan\n0')" ]
	[ "$(cat "$c/q.zone-wan-eth1.out")" = "$(printf 'eth1\n0')" ]
	[ "$(cat "$c/q.zone-wan-eth2.out")" = 1 ]
	[ "$(cat "$c/q.zone-none.out")" = 1 ]

	# start: scripts, restore files of both families, settings, whole flush
	cat "$c/inc.start.err"
	status_is 0 "$(cat "$c/inc.start.rc")"
	grep -qx "You cannot use DALK in firewall includes!" "$c/inc.start.err"
	grep -qx "   ! Failed with exit code 1" "$c/inc.start.err"
	grep -qx " \* Running script '/tmp/gorm-inc/space dir/x.sh'" "$c/inc.start.err"
	[ "$(grep -c "^ \* Loading include '/tmp/gorm-inc/both.rules'" "$c/inc.start.err")" = 2 ]
	grep -qx "   ! Skipping due to open error: No such file or directory" "$c/inc.start.err"
	grep -qx -- '-A INPUT -j restored' "$c/inc.v4"
	grep -qx -- '-A INPUT -j restored' "$c/inc.v6"
	grep -qx ' \* Set tcp_ecn to on' "$c/inc.start.err"
	grep -qx ' \* Set tcp_syncookies to off' "$c/inc.start.err"
	grep -qx ' \* Set tcp_window_scaling to on' "$c/inc.start.err"
	[ "$(cat "$c/inc.sysctl")" = "$(printf '2\n0')" ]
	grep -qx ' \* Flushing conntrack table ...' "$c/inc.start.err"
	[ "$(cat "$c/inc.conntrack.start")" = f ]
	grep -qx "	list __addrs '192.0.2.1'" "$c/inc.state"
	grep -qx "	list __addrs '2001:db8::1'" "$c/inc.state"
	# a zone with chains in both families carries no family option
	! grep -q "option family" "$c/inc.state"
	# reload: the vanished address only, reload-marked includes only
	cat "$c/inc.reload.err"
	status_is 0 "$(cat "$c/inc.reload.rc")"
	grep -qx ' \* Flushing conntrack: 192.0.2.1' "$c/inc.reload.err"
	[ "$(cat "$c/inc.conntrack.reload")" = 192.0.2.1 ]
	! grep -q "calls-config" "$c/inc.reload.err"
	[ "$(cat "$c/inc.marker")" = "$(printf 'marker ran\nspaced\nmarker ran')" ]
	grep -qx ' \* Clearing IPv4 filter table' "$c/inc.reload.err"
	! grep -q "Flushing conntrack table" "$c/inc.reload.err"
	# print leaves the kernel alone: no flush file appears
	! grep -q "Set tcp" "$c/inc.print"
	# flush: everything purged, the whole conntrack table, no state file
	status_is 0 "$(cat "$c/inc.flush.rc")"
	grep -qx ' \* Flushing IPv4 filter table' "$c/inc.flush.err"
	[ "$(cat "$c/inc.conntrack.flush")" = f ]
	[ "$(cat "$c/inc.flush.state")" = absent ]
	! grep -q -e gorm -e restored "$c/inc.flush.v4"
	[ "$(cat "$c/inc.flush2.rc")" = 0 ]
	# gc: every chain visited, the empty ones deleted with their jumps
	[ "$(cat "$c/gc.rc")" = 0 ]
	grep -qx "Warning: C=empty1" "$c/gc.err"
	grep -qx "Warning: D=empty1" "$c/gc.err"
	grep -qx "Warning: D=empty2" "$c/gc.err"
	grep -qx "Warning: D=full" "$c/gc.err"
	! grep -q -e empty -e full "$c/gc.v4"
}

@test "IP sets are created and destroyed through the ipset tool" {
	c="$work/cmd"
	[ -d "$c" ] || skip "needs the previous test's run"
	cat "$c/ipset.start.err"
	diff -u - "$c/ipset.in" <<'IN'
create lanhosts hash:ip family inet timeout 60
add lanhosts 192.0.2.9
add lanhosts 192.0.2.10
add lanhosts 192.0.2.11
add lanhosts 192.0.2.12
quit
create ports6 hash:ip,port family inet6
quit
==
flush lanhosts
destroy lanhosts
quit
flush ports6
destroy ports6
quit
IN
	grep -qx "   \* Loading file /tmp/gorm-inc/hosts.list" "$c/ipset.start.err"
	# the stand-in made no set in the kernel: the rule needing it is skipped
	grep -qx "     ! Skipping due to missing ipset 'lanhosts'" "$c/ipset.start.err"
	grep -qx " \* Deleting ipset ports6" "$c/ipset.stop.err"
}

@test "reload keeps custom rules, restart and concurrent starts, stop, state survives a kill" {
	c="$work/cmd"
	[ -d "$c" ] || skip "needs the previous test's run"
	# reload without state file is a start
	cat "$c/seq.reload0.err"
	status_is 0 "$(cat "$c/seq.reload0.rc")"
	grep -qx ' \* Populating IPv4 filter table' "$c/seq.reload0.err"
	! grep -q Clearing "$c/seq.reload0.err"
	status_is 0 "$(cat "$c/seq.reload.rc")"
	grep -qx ' \* Clearing IPv6 raw table' "$c/seq.reload.err" || grep -qx 'IPv6 raw' "$work/probe/missing"
	grep -qx -- '-A input_wan_rule -s 192.0.2.99/32 -j DROP' "$c/seq.reload.v4"
	same "$c/seq.start.v4" <(grep -v 192.0.2.99 "$c/seq.reload.v4")
	same "$c/seq.start.v6" "$c/seq.reload.v6"
	# restart purges (the custom rule goes) and starts again
	status_is 0 "$(cat "$c/seq.restart.rc")"
	grep -qx ' \* Flushing IPv4 filter table' "$c/seq.restart.err"
	same "$c/seq.start.v4" "$c/seq.restart.v4"
	# two starts at once: one populates, the other finds both running
	same "$c/seq.start.v4" "$c/seq.conc.v4"
	[ "$(cat "$c/seq.c1.err" "$c/seq.c2.err" | grep -c 'appears to be started already')" = 2 ]
	status_is 0 "$(cat "$c/seq.stop.rc")"
	! grep -q gorm "$c/seq.stop.v4"
	! grep -q gorm "$c/seq.stop.v6"
	# killed reloads left the state file whole every time
	[ ! -s "$c/seq.kill.bad" ]
}
