#!/usr/bin/env bats
# Router advertisements from radvd and stateless DHCPv6 with RAs from
# dnsmasq, as the state script sees them.

load netns

setup() {
	pk_up
	ip netns exec "$PK_S" sysctl -qw net.ipv6.conf.all.forwarding=1
}

teardown() {
	pk_down
}

@test "radvd: prefixes, routes with metrics, RDNSS, DNSSL, MTU and hop limit" {
	pk_bg radvd "$PK_S" radvd -n -C "$BATS_TEST_DIRNAME/radvd.conf" -p "$PK_DIR/radvd.pidfile" -m stderr
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -S1 -N none -m 10 -s "$PK_DIR/rec.sh" wan0
	pk_wait 15 pk_seen ra-updated
	# nothing is reported before "started"; on a busy machine the first
	# ra-updated may end the started run before it records anything, as a
	# newer report ends the script run before it
	case "$(pk_actions)" in
	"started "* | "ra-updated "*) ;;
	*) false ;;
	esac
	run pk_var ra-updated RA_ADDRESSES
	[[ "$output" =~ ^2001:db8:1::[0-9a-f:]+/64,[0-9]+,[0-9]+$ ]]
	run pk_var ra-updated RA_ROUTES
	[[ "$output" =~ ::/0,fe80::[0-9a-f:]+,(599|600),384 ]]
	[[ "$output" =~ 2001:db8:9::/48,fe80::[0-9a-f:]+,(1799|1800),640 ]]
	[[ "$output" =~ 2001:db8:1::/64,,[0-9]+,256 ]]
	[ "$(pk_var ra-updated RA_DNS)" = 2001:db8:1::53 ]
	[ "$(pk_var ra-updated RA_DOMAINS)" = "example.org lab.example.net" ]
	[ "$(pk_var ra-updated RA_MTU)" = 1400 ]
	[ "$(pk_var ra-updated RA_HOPLIMIT)" = 62 ]
	! pk_var ra-updated ADDRESSES
	# advertisements every 3-4 s that only refresh the lifetimes stay within
	# the hold-off of 10 s and report nothing new
	n=$(pk_count ra-updated)
	sleep 9
	[ "$(pk_count ra-updated)" -le $((n + 1)) ]
	pk_stop pelkast
}

@test "-S alone holds router-advertisement reports back until a binding" {
	pk_bg radvd "$PK_S" radvd -n -C "$BATS_TEST_DIRNAME/radvd.conf" -p "$PK_DIR/radvd.pidfile" -m stderr
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -S -s "$PK_DIR/rec.sh" wan0
	sleep 6
	[ "$(pk_count ra-updated)" = 0 ]
	pk_stop pelkast
}

@test "dnsmasq: stateless DHCPv6 with router advertisements" {
	pk_bg dnsmasq "$PK_S" dnsmasq -d -C /dev/null --no-resolv --port=0 --interface=br0 --bind-interfaces \
		--pid-file="$PK_DIR/dnsmasq.pidfile" --enable-ra --dhcp-range=::,constructor:br0,ra-stateless \
		--dhcp-option=option6:dns-server,[2001:db8:1::53] --dhcp-option=option6:domain-search,lab.example.org
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -S1 -N none -s "$PK_DIR/rec.sh" wan0
	pk_wait 20 pk_seen informed
	[ "$(pk_var informed RDNSS)" = 2001:db8:1::53 ]
	[ "$(pk_var informed DOMAINS)" = lab.example.org ]
	pk_wait 20 sh -c "grep -q '^RA_ADDRESSES=2001:db8:1:' '$PK_DIR/rec.log'"
	# SIGUSR1 while stateless repeats the report without asking the server
	n=$(pk_count informed)
	pk_kill pelkast -USR1
	pk_wait 5 pk_seen informed $((n + 1))
	pk_stop pelkast
}
