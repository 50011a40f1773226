#!/usr/bin/env bats
# pelkast against Debian's kea-dhcp6 across a veth pair: addresses and a
# delegated /56 with an excluded /64, short lifetimes so that Renew runs,
# and the signals.

load netns

setup() {
	pk_up
	pk_kea kea-pd.json
}

teardown() {
	pk_down
}

client() {
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -S0 -P 56 -s "$PK_DIR/rec.sh" "$@" wan0
}

# "stopped" is the last report: the "unbound" run it ends, commands of
# that run included, never records after it
last_is_stopped() {
	case "$(pk_actions)" in
	*" stopped ") return 0 ;;
	esac
	return 1
}

@test "stateful binding: address, prefix with excluded /64, DNS, renew, SIGTERM releases" {
	client
	pk_wait 25 pk_seen bound
	[ "$(pk_actions | cut -d' ' -f1-2)" = "started bound" ]
	run pk_var bound ADDRESSES
	[[ "$output" =~ ^2001:db8:1::1[0-9a-f][0-9a-f]/128,[0-9]+,[0-9]+$ ]]
	run pk_var bound PREFIXES
	[[ "$output" =~ ^2001:db8:1[0-9a-f][0-9a-f]::/56,[0-9]+,[0-9]+,excluded=2001:db8:1[0-9a-f][0-9a-f]:2a::/64$ ]]
	[ "$(pk_var bound RDNSS)" = 2001:db8:1::53 ]
	[ "$(pk_var bound DOMAINS)" = "example.com lab.example.net" ]
	run pk_var bound SERVER
	[[ "$output" =~ ^fe80:: ]]
	# the address and prefix are kept across renewals
	pk_wait 15 pk_seen updated 2
	grep -q 'Send RENEW message' "$PK_DIR/pelkast.log"
	grep -q DHCP6_LEASE_RENEW "$PK_DIR/kea.log" || grep -q 'DHCP6_PD_LEASE_RENEW\|renewed' "$PK_DIR/kea.log"
	[ "$(pk_var updated ADDRESSES | cut -d, -f1)" = "$(pk_var bound ADDRESSES | cut -d, -f1)" ]
	pk_stop pelkast
	[ "$PK_STATUS" = 0 ]
	grep -q DHCP6_RELEASE_NA "$PK_DIR/kea.log"
	grep -q DHCP6_RELEASE_PD "$PK_DIR/kea.log"
	# the stopped run may still be writing after pelkast has exited
	pk_wait 10 last_is_stopped || { grep '^ACTION' "$PK_DIR/rec.log"; false; }
	# not bound any more: no leases in the last report
	! awk '$1 == "ACTION" { last = $2 } last == "stopped" && /^(ADDRESSES|PREFIXES)=/ { bad = 1 } END { exit !bad }' "$PK_DIR/rec.log"
}

@test "a server that stops answering Renew is reached again by Rebind" {
	client
	pk_wait 25 pk_seen bound
	pk_kill kea -STOP
	pk_wait 15 grep -q 'Starting REBIND transaction' "$PK_DIR/pelkast.log"
	pk_kill kea -CONT
	pk_wait 10 pk_seen rebound
	[ "$(pk_var rebound ADDRESSES | cut -d, -f1)" = "$(pk_var bound ADDRESSES | cut -d, -f1)" ]
	run pk_var rebound SERVER
	[[ "$output" =~ ^fe80:: ]]
	pk_stop pelkast
}

@test "-k keeps the lease on stop; SIGUSR1 renews at once" {
	client -k -t 5
	pk_wait 25 pk_seen bound
	before=$(grep -c 'Send RENEW' "$PK_DIR/pelkast.log" || :)
	pk_kill pelkast -USR1
	pk_wait 3 sh -c "[ \$(grep -c 'Send RENEW' '$PK_DIR/pelkast.log') -gt $before ]"
	pk_stop pelkast
	[ "$PK_STATUS" = 0 ]
	! grep -q DHCP6_RELEASE "$PK_DIR/kea.log"
}

@test "SIGUSR2 gives up the binding and solicits again" {
	client
	pk_wait 25 pk_seen bound
	pk_kill pelkast -USR2
	pk_wait 25 pk_seen bound 2
	[ "$(grep -c '(re)starting transaction on wan0' "$PK_DIR/pelkast.log")" -ge 2 ]
	pk_stop pelkast
}

@test "carrier loss and return restarts the exchange" {
	client
	pk_wait 25 pk_seen bound
	ip -n "$PK_S" link set vs0 down
	pk_wait 5 grep -q 'carrier => 0 event on wan0' "$PK_DIR/pelkast.log"
	ip -n "$PK_S" link set vs0 up
	pk_wait 5 grep -q 'carrier => 1 event on wan0' "$PK_DIR/pelkast.log"
	pk_wait 20 pk_seen bound 2
	pk_stop pelkast
}

@test "-N none without -P goes straight to Information-request" {
	pk_bg pelkast "$PK_C" "$PELKAST" -e -v -v -N none -s "$PK_DIR/rec.sh" wan0
	pk_wait 25 pk_seen informed
	! grep -q 'SOLICIT' "$PK_DIR/pelkast.log"
	[ "$(pk_var informed RDNSS)" = 2001:db8:1::53 ]
	! pk_var informed ADDRESSES >/dev/null || [ -z "$(pk_var informed ADDRESSES)" ]
	pk_stop pelkast
}
