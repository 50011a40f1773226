#!/usr/bin/env bats
# Reconfigure with valid and invalid HMAC-MD5 and a stale replay counter,
# NoBinding in a Renew reply and a malformed Reply, from a scapy-based
# server.

load netns

setup() {
	pk_up
}

teardown() {
	pk_down
}

server() {
	pk_bg server "$PK_S" /usr/bin/python3 -u "$BATS_TEST_DIRNAME/scapy_server.py" "$1" br0 fe80::ff:fe00:1
	pk_wait 10 grep -q ready "$PK_DIR/server.log"
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -s "$PK_DIR/rec.sh" wan0
}

@test "Reconfigure: only the one with the right key and a fresh counter makes the client renew" {
	server reconf
	pk_wait 15 grep -q 'sent reconfigure good' "$PK_DIR/server.log"
	pk_wait 5 grep -q 'got DHCP6_Renew' "$PK_DIR/server.log"
	# nothing was renewed before the good one
	run awk '/got DHCP6_Renew/ { print prev; exit } /sent reconfigure/ { prev = $3 }' "$PK_DIR/server.log"
	[ "$output" = good ]
	[ "$(grep -c 'got DHCP6_Renew' "$PK_DIR/server.log")" = 1 ]
	grep -q 'Need to respond with RENEW in reply to RECONFIGURE' "$PK_DIR/pelkast.log"
	pk_stop pelkast
}

@test "NoBinding in the Renew reply runs a Request" {
	server nobinding
	pk_wait 15 grep -q 'sent nobinding' "$PK_DIR/server.log"
	pk_wait 10 sh -c "[ \$(grep -c 'got DHCP6_Request' '$PK_DIR/server.log') -ge 2 ]"
	grep -q "Server returned IA_NA status 'No Binding (gone)'" "$PK_DIR/pelkast.log"
	pk_stop pelkast
}

@test "a malformed Reply is ignored and the Request retransmitted" {
	server malformed
	pk_wait 25 pk_seen bound
	grep -q 'sent malformed' "$PK_DIR/server.log"
	[ "$(grep -c 'got DHCP6_Request' "$PK_DIR/server.log")" -ge 2 ]
	[ "$(pk_var bound ADDRESSES | cut -d, -f1)" = 2001:db8:1::77/128 ]
	pk_stop pelkast
}
