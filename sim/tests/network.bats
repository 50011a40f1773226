#!/usr/bin/env bats
# The device's wired ports and its test hosts.

bats_require_minimum_version 1.5.0
load helper

@test "the LAN host reaches the device over eth0, and the device reaches it" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		set -e
		/usr/sbin/ip -br link show eth0 | grep -q DOWN && echo port-down
		[ -z "$(/usr/sbin/ip -o addr show dev eth0)" ] && echo port-bare
		/usr/sbin/ip addr add 192.0.2.1/24 dev eth0
		/usr/sbin/ip link set eth0 up
		sim-host lan ip addr add 192.0.2.2/24 dev eth0
		sim-host lan ping -c 1 -W 5 192.0.2.1 >/dev/null && echo lan-to-device
		ping -c 1 -W 5 192.0.2.2 >/dev/null && echo device-to-lan
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *port-down* && "$output" == *port-bare* ]]
	[[ "$output" == *lan-to-device* && "$output" == *device-to-lan* ]]
}

@test "the WAN host sits on eth1 with the addresses given on the command line" {
	run "$SIM" --root "$ROOT" --wan-addr 198.51.100.1/24 --wan-addr 2001:db8:5::1/64 run -- sh -c '
		set -e
		/usr/sbin/ip addr add 198.51.100.2/24 dev eth1
		/usr/sbin/ip -6 addr add 2001:db8:5::2/64 dev eth1 nodad
		/usr/sbin/ip link set eth1 up
		ping -c 1 -W 5 198.51.100.1 >/dev/null && echo v4-ok
		n=0
		until ping -6 -c 1 -W 1 2001:db8:5::1 >/dev/null 2>&1; do
			n=$((n + 1)); [ "$n" -lt 10 ]
		done
		echo v6-ok
		# the LAN host is not on this link
		! ping -c 1 -W 1 192.0.2.2 >/dev/null 2>&1 && echo lan-apart
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *v4-ok* && "$output" == *v6-ok* && "$output" == *lan-apart* ]]
}

@test "a test host has only its own port and the host's file systems" {
	run "$SIM" --root "$ROOT" run -- sh -c '
		echo "links=$(sim-host lan /usr/sbin/ip -o link show | awk -F": " "{ print \$2 }" | tr "\n" " ")"
		echo "sh=$(sim-host wan readlink -f /bin/sh)"
		sim-host lan test -e /var/run/vsim && echo host-view
		: > /tmp/vt-device-only
		sim-host lan test -e /tmp/vt-device-only || echo tmp-apart
	'
	echo "$output"
	[ "$status" -eq 0 ]
	[[ "$output" == *"links=lo eth0@if"[0-9]*" "* ]]
	[[ "$output" != *"sh=/usr/bin/busybox"* ]]
	[[ "$output" == *host-view* && "$output" == *tmp-apart* ]]
}

@test "commands on the test hosts from outside a running device" {
	local name="net$$"
	"$SIM" --root "$ROOT" --name "$name" --lan-addr 192.0.2.2/24 run -- sh -c '
		ip addr add 192.0.2.1/24 dev eth0 && ip link set eth0 up &&
		echo up > /tmp/ready && sleep 600' 3>&- &
	local dev=$!
	BG_DEVICES+=" $dev"
	wait_until 100 "$SIM" --name "$name" host lan -- ping -c 1 -W 1 192.0.2.1
	run "$SIM" --name "$name" host lan -- /usr/sbin/ip -o addr show dev eth0
	[[ "$output" == *"192.0.2.2/24"* ]]
	# outside a device the name is needed, and must exist
	run "$SIM" host lan -- true
	[ "$status" -eq 125 ]
	run "$SIM" --name "no-such-$$" host lan -- true
	[ "$status" -eq 125 ]
	kill -TERM "$dev"
	wait "$dev" || :
	[ -z "$(leftovers "$name")" ]
}
