#!/usr/bin/env bats
# /lib/functions/network.sh over a recorded interface dump, answered by a
# stand-in for the vesk command that counts its calls.

setup() {
	W="$BATS_TEST_TMPDIR/w"
	K="$BATS_TEST_TMPDIR/k"
	mkdir -p "$W" "$K/bin"
	cp "$BATS_TEST_DIRNAME/fixtures/interface-dump.json" "$K/dump.json"
	cat > "$K/bin/vesk" <<-STANDIN
		#!/bin/sh
		echo "\$*" >> "$K/calls"
		[ "\$*" = "call network.interface dump" ] || exit 3
		[ -s "$K/dump.json" ] || exit 4
		cat "$K/dump.json"
	STANDIN
	chmod +x "$K/bin/vesk"
}

# q <script>: runs the script in the image with network.sh loaded
q() {
	"$BATS_TEST_DIRNAME/image-ns" "$W" "$K" env PATH="$K/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
		sh -c ". /lib/functions/network.sh; $1"
}

@test "queries of an interface that has the values" {
	run q '
		for f in device physdev protocol ipaddr ipaddrs subnet subnets ipaddr6 ipaddrs6 \
			subnet6 subnets6 ipaddrs_all dnsserver dnssearch gateway; do
			network_get_$f v lan && echo "lan $f=$v" || echo "lan $f failed [$v]"
		done
		network_get_dnsserver v wan && echo "wan dnsserver=$v"
		network_get_dnssearch v wan && echo "wan dnssearch=$v"
		network_get_gateway v wan && echo "wan gateway=$v"
		network_get_ipaddrs_all v wan && echo "wan all=$v"
		network_get_ipaddr6 v wan && echo "wan ipaddr6=$v"
		network_is_up lan && echo "lan up"
		network_is_up wan6 || echo "wan6 down"
		network_get_device v wan6 || echo "wan6 device failed [$v]"
		network_get_physdev v wan6 && echo "wan6 physdev=$v"'
	[ "$status" -eq 0 ]
	diff -u - <(printf '%s\n' "${lines[@]}") <<-EOF
		lan device=br-lan
		lan physdev=br-lan
		lan protocol=static
		lan ipaddr=192.168.1.1
		lan ipaddrs=192.168.1.1 10.0.0.1
		lan subnet=192.168.1.1/24
		lan subnets=192.168.1.1/24 10.0.0.1/8
		lan ipaddr6=fd00:1::1
		lan ipaddrs6=fd00:1::1 fd12:3456:789a::1
		lan subnet6=fd00:1::1/64
		lan subnets6=fd00:1::1/64 fd12:3456:789a::1/60
		lan ipaddrs_all=192.168.1.1 10.0.0.1 fd00:1::1 fd12:3456:789a::1
		lan dnsserver failed []
		lan dnssearch failed []
		lan gateway failed []
		wan dnsserver=198.51.100.1 192.0.2.53
		wan dnssearch=example.org
		wan gateway=198.51.100.1
		wan all=198.51.100.20 2001:db8:2::1
		wan ipaddr6=2001:db8:2::1
		lan up
		wan6 down
		wan6 device failed []
		wan6 physdev=eth1
	EOF
	# one dump for the whole run
	[ "$(wc -l < "$K/calls")" -eq 1 ]
}

@test "unknown interfaces, odd names and no network daemon fail quietly" {
	run q 'v=x; network_get_device v nosuch; echo "$? [$v]"
		network_get_ipaddr v "lan;touch /tmp/x"; echo "$? [$v]"; [ -e /tmp/x ] && echo executed
		network_is_up nosuch; echo $?'
	[ "$output" = "$(printf '1 []\n1 []\n1')" ]
	: > "$K/dump.json"
	run q 'network_get_device v lan; echo "$? [$v]"; network_is_up lan; echo $?'
	[ "$output" = "$(printf '1 []\n1')" ]
}

@test "the caller's JSON document is left alone; a flushed cache asks again" {
	run q '. /usr/share/libsarn/brej.sh
		json_init; json_add_string mine kept
		network_get_ipaddr v lan
		network_flush_cache
		network_get_protocol p wan
		json_get_var m mine; echo "$v $p $m"'
	[ "$output" = "192.168.1.1 dhcp kept" ]
	[ "$(wc -l < "$K/calls")" -eq 2 ]
}
