#!/usr/bin/env bats
# ipcalc.sh: network figures and the START/END range rules.

calc() {
	busybox sh "$IMAGE_ROOT/bin/ipcalc.sh" "$@" | tr '\n' ' '
}

@test "network figures from a netmask or a prefix length" {
	while IFS='|' read -r args want; do
		# shellcheck disable=SC2086
		got=$(calc $args)
		[ "$got" = "$want" ] || { echo "ipcalc.sh $args: [$got] != [$want]"; false; }
	done <<-'EOF'
		192.168.1.1 255.255.255.0|IP=192.168.1.1 NETMASK=255.255.255.0 BROADCAST=192.168.1.255 NETWORK=192.168.1.0 PREFIX=24 
		192.168.1.1 24|IP=192.168.1.1 NETMASK=255.255.255.0 BROADCAST=192.168.1.255 NETWORK=192.168.1.0 PREFIX=24 
		10.20.30.40 255.255.240.0|IP=10.20.30.40 NETMASK=255.255.240.0 BROADCAST=10.20.31.255 NETWORK=10.20.16.0 PREFIX=20 
		203.0.113.77 32|IP=203.0.113.77 NETMASK=255.255.255.255 BROADCAST=203.0.113.77 NETWORK=203.0.113.77 PREFIX=32 
		1.2.3.4 0|IP=1.2.3.4 NETMASK=0.0.0.0 BROADCAST=255.255.255.255 NETWORK=0.0.0.0 PREFIX=0 
	EOF
}

@test "START and END stay inside the network" {
	while IFS='|' read -r args want; do
		# shellcheck disable=SC2086
		got=$(calc $args | sed 's/.*START/START/')
		[ "$got" = "$want" ] || { echo "ipcalc.sh $args: [$got] != [$want]"; false; }
	done <<-'EOF'
		192.168.1.1 255.255.255.0 100 150|START=192.168.1.100 END=192.168.1.250 
		192.168.1.1 24 0 10|START=192.168.1.1 END=192.168.1.11 
		192.168.1.1 24 200 100|START=192.168.1.200 END=192.168.1.254 
		192.168.1.1 24 300 5|START=192.168.1.44 END=192.168.1.49 
		10.0.0.1 255.255.255.0 256 2|START=10.0.0.1 END=10.0.0.3 
		172.16.5.9 16 1000 70000|START=172.16.3.232 END=172.16.255.254 
		192.0.2.9 30 1 100|START=192.0.2.9 END=192.0.2.10 
	EOF
}

@test "malformed arguments print the usage and fail" {
	for args in "" "1.2.3.4" "1.2.3 24" "1.2.3.256 24" "1.2.3.4 33" "1.2.3.4 255.0.255.0" \
		"1.2.3.4 24 1" "1.2.3.4 24 x 5" "1..3.4 24" "1.2.3.4 24 1 2 3"; do
		# shellcheck disable=SC2086
		run busybox sh "$IMAGE_ROOT/bin/ipcalc.sh" $args
		[ "$status" -eq 1 ] || { echo "accepted: $args"; false; }
		[[ "$output" == Usage:* ]]
	done
}
