#!/usr/bin/env bats
# The dhcpv6 handler's client command line and the state script's updates,
# in a device, with recording stand-ins of the protocol-handler API and of
# the bus command.

load helper

setup() {
	common_setup
}

teardown() {
	common_teardown
}

# handler_cmdline <config json>: the recorded pelkast command line
handler_cmdline() {
	dev_sh '
. /lib/varnid/proto/dhcpv6.sh
json_load "$1"
proto_dhcpv6_setup wan eth1
grep "^proto_run_command" "$T/calls"' "$1"
}

@test "handler: options map to the client's flags in order, each value one argument" {
	# config json|expected arguments after "-s /lib/varnid/dhcpv6.script"
	cat > "$T/table" <<'X'
{}|[-t] [120] [eth1]
{"reqaddress":"try","reqprefix":"auto"}|[-N] [try] [-P] [0] [-t] [120] [eth1]
{"reqaddress":"none","reqprefix":"no"}|[-N] [none] [-t] [120] [eth1]
{"reqprefix":"56","soltimeout":30}|[-P] [56] [-t] [30] [eth1]
{"defaultreqopts":1,"noslaaconly":0}|[-t] [120] [eth1]
{"defaultreqopts":0,"reqopts":[23,24]}|[-R] [-r] [23] [-r] [24] [-t] [120] [eth1]
{"noslaaconly":1,"forceprefix":1,"norelease":1,"noserverunicast":1,"noclientfqdn":1,"noacceptreconfig":1,"keep_ra_dnslifetime":1}|[-S] [-F] [-k] [-U] [-f] [-a] [-L] [-t] [120] [eth1]
{"clientid":"00030001020304050607","ifaceid":"::1:2","vendorclass":"0000a0b0","userclass":"office lab","ra_holdoff":5}|[-c] [00030001020304050607] [-i] [::1:2] [-V] [0000a0b0] [-u] [office lab] [-m] [5] [-t] [120] [eth1]
{"sendopts":["dns:2001:db8::1,2001:db8::2","202:'\"file\"'"],"reqopts":[17]}|[-r] [17] [-x] [dns:2001:db8::1,2001:db8::2] [-x] [202:'"file"'] [-t] [120] [eth1]
{"clientid":"$(touch /tmp/pwned)","userclass":"a;b `id`"}|[-c] [$(touch /tmp/pwned)] [-u] [a;b `id`] [-t] [120] [eth1]
X
	while IFS='|' read -r cfg want; do
		rm -f "$T/calls"
		run handler_cmdline "$cfg"
		[ "$status" -eq 0 ]
		[ "$output" = "proto_run_command [wan] [/usr/sbin/pelkast] [-s] [/lib/varnid/dhcpv6.script] $want" ] ||
			{ echo "$cfg: $output"; false; }
	done < "$T/table"
}

@test "handler: the state script's settings are exported, renew sends SIGUSR1, teardown ends the client" {
	run dev_sh '
. /lib/varnid/proto/dhcpv6.sh
json_load "{\"zone\":\"wan6\",\"ip6prefix\":\"2001:db8:1::/48\",\"iface_dslite\":\"0\",\"zone_map\":\"map\"}"
proto_dhcpv6_setup wan6 eth1
proto_dhcpv6_renew wan6
proto_dhcpv6_teardown wan6
grep -v "^proto_run_command" "$T/calls"
echo "usr1 $(kill -l USR1)"'
	[ "$status" -eq 0 ]
	usr1=${lines[-1]#usr1 }
	expected="proto_export [INTERFACE=wan6]
proto_export [USERPREFIX=2001:db8:1::/48]
proto_export [ZONE=wan6]
proto_export [IFACE_DSLITE=0]
proto_export [ZONE_MAP=map]
proto_kill_command [wan6] [$usr1]
proto_kill_command [wan6]
usr1 $usr1"
	[ "$output" = "$expected" ]
}

# script <action> [VAR=value...]: runs the state script for eth1 of "wan"
script() {
	local action="$1" vars=''
	shift
	[ $# -eq 0 ] || vars=$(printf "'%s' " "$@")
	dev_sh "$(printf '%s\n' "${PRE-}")
env INTERFACE=wan $vars /lib/varnid/dhcpv6.script eth1 '$action'
echo \"exit \$?\""
}

@test "state script: without an action it prints an error and fails" {
	run dev_sh '/lib/varnid/dhcpv6.script eth1 2>"$T/err"; echo "exit $?"; cat "$T/err"'
	[ "${lines[0]}" = "exit 1" ]
	[ -n "${lines[1]}" ]
	[ ! -e "$T/calls" ]
}

@test "state script: bound replaces the whole IPv6 state with one update" {
	run script bound \
		"RDNSS=2001:db8::53 2001:db8::54" "RA_DNS=2001:db8::55" \
		"DOMAINS=example.org" "RA_DOMAINS=lan.example" \
		"USERPREFIX=2001:db8:f::/48" \
		"PREFIXES=2001:db8:1::/56,3600,7200 2001:db8:2::/60,3600,7200,class=00000002,excluded=2001:db8:2:1::/64" \
		"ADDRESSES=2001:db8::10/128,3600,7200" "RA_ADDRESSES=2001:db8:0:1::5/64,1800,86400" \
		"RA_ROUTES=::/0,fe80::1,1800,512 2001:db8:0:1::/64,,86400,256" \
		"CER=" "PASSTHRU=0017001020010db8" "ZONE=wan"
	[ "$output" = "exit 0" ]
	expected='proto_init_update [*] [0]
proto_send_update [wan] [{ }]
proto_init_update [*] [1]
proto_add_dns_server [2001:db8::53]
proto_add_dns_server [2001:db8::54]
proto_add_dns_server [2001:db8::55]
proto_add_dns_search [example.org]
proto_add_dns_search [lan.example]
proto_add_ipv6_prefix [2001:db8:f::/48]
proto_add_ipv6_prefix [2001:db8:1::/56,3600,7200]
proto_add_ipv6_prefix [2001:db8:2::/60,3600,7200,class=00000002,excluded=2001:db8:2:1::/64]
proto_add_ipv6_address [2001:db8::10] [128] [3600] [7200]
proto_add_ipv6_address [2001:db8:0:1::5] [64] [1800] [86400]
proto_add_ipv6_route [::] [0] [fe80::1] [512] [1800]
proto_add_ipv6_route [2001:db8:0:1::] [64] [] [256] [86400]
proto_send_update [wan] [{ "data": { "passthru": "0017001020010db8", "zone": "wan" } }]'
	[ "$(calls)" = "$expected" ]
}

@test "state script: values from the network never expand to file names" {
	PRE='mkdir -p "$T/cwd" && cd "$T/cwd" && touch a.example 2001:db8::99'
	run script informed "DOMAINS=*.example" "RDNSS=2001:db8::9?" "RA_DOMAINS=[a]*"
	[ "$output" = "exit 0" ]
	[ "$(calls | grep '^proto_add_dns')" = 'proto_add_dns_server [2001:db8::9?]
proto_add_dns_search [*.example]
proto_add_dns_search [[a]*]' ]
}

@test "state script: which actions set up, tear down or leave the interface alone" {
	# action|environment|expected kinds of calls
	cat > "$T/table" <<'X'
started||down
stopped||down
unbound|RDNSS=2001:db8::53|down
informed|RDNSS=2001:db8::53|up
updated|ADDRESSES=2001:db8::10/128,1,2|up
rebound|ADDRESSES=2001:db8::10/128,1,2|up
bound||down up
ra-updated|RDNSS=2001:db8::53|
ra-updated|RA_ADDRESSES=2001:db8::5/64,1,2|up
ra-updated|ADDRESSES=2001:db8::10/128,1,2|up
ra-updated|PREFIXES=2001:db8:1::/56,1,2|up
ra-updated|USERPREFIX=2001:db8:f::/48|up
something-else|RDNSS=2001:db8::53|
X
	while IFS='|' read -r action env want; do
		rm -f "$T/calls"
		if [ -n "$env" ]; then run script "$action" "$env"; else run script "$action"; fi
		[ "$output" = "exit 0" ]
		got=$(calls | sed -n 's/^proto_init_update \[\*\] \[0\]$/down/p; s/^proto_init_update \[\*\] \[1\]$/up/p' | tr '\n' ' ')
		[ "$got" = "${want:+$want }" ] || { echo "$action $env: got '$got' want '$want'"; false; }
		[ "$(calls | grep -c '^proto_send_update')" = "$(echo $want | wc -w)" ]
	done < "$T/table"
}

@test "state script: router advertisement values go to the device's settings" {
	PRE='c=/proc/sys/net/ipv6/conf/eth1 n=/proc/sys/net/ipv6/neigh/eth1
echo 64 > $c/hop_limit; echo 1500 > $c/mtu
echo 30000 > $n/base_reachable_time_ms; echo 1000 > $n/retrans_time_ms
show() { echo "$(cat $c/hop_limit) $(cat $c/mtu) $(cat $n/base_reachable_time_ms) $(cat $n/retrans_time_ms)"; }
trap show EXIT'
	# a lower hop limit, an MTU below 1280 and zero times change nothing
	run script informed RA_HOPLIMIT=32 RA_MTU=1200 RA_REACHABLE=0 RA_RETRANSMIT=0
	[ "${lines[0]}" = "exit 0" ]
	[ "${lines[1]}" = "64 1500 30000 1000" ]
	run script informed RA_HOPLIMIT=100 RA_MTU=1400 RA_REACHABLE=20000 RA_RETRANSMIT=2000
	[ "${lines[1]}" = "100 1400 20000 2000" ]
	# values that are not numbers are left out
	run script informed "RA_HOPLIMIT=200;x" "RA_MTU=1300 " RA_REACHABLE=-5 RA_RETRANSMIT=1e3
	[ "${lines[1]}" = "64 1500 30000 1000" ]
	run script informed RA_MTU=1280
	[ "${lines[1]}" = "64 1280 30000 1000" ]
}

@test "state script: softwire sub-interfaces through add_dynamic when their handler exists" {
	PRE='touch /lib/varnid/proto/dslite.sh /lib/varnid/proto/map.sh /lib/varnid/proto/464xlat.sh'
	dyn() { grep '^call network add_dynamic ' "$T/calls" | sed 's/^call network add_dynamic //' | jq -c .; }
	run script updated AFTR=aftr.example.net ZONE_DSLITE=wan
	[ "$output" = "exit 0" ]
	[ "$(dyn)" = '{"name":"wan_4","proto":"dslite","peeraddr":"aftr.example.net","tunlink":"wan","zone":"wan"}' ]
	rm -f "$T/calls"
	run script updated AFTR=aftr.example.net IFACE_DSLITE=tun0
	[ "$(dyn)" = '{"name":"tun0","proto":"dslite","peeraddr":"aftr.example.net","tunlink":"wan"}' ]
	rm -f "$T/calls"
	run script updated AFTR=aftr.example.net IFACE_DSLITE=0
	[ -z "$(dyn)" ]
	rm -f "$T/calls"
	run script updated AFTR=aftr.example.net "MAPE=type=map-e,ealen=16,prefix4len=24,prefix6len=48,ipv4prefix=192.0.2.0,ipv6prefix=2001:db8::,br=2001:db8::1, "
	[ "$(dyn)" = '{"name":"wan_4","proto":"map","type":"map-e","rule":"type=map-e,ealen=16,prefix4len=24,prefix6len=48,ipv4prefix=192.0.2.0,ipv6prefix=2001:db8::,br=2001:db8::1, ","tunlink":"wan"}' ]
	rm -f "$T/calls"
	run script updated "LW4O6=type=lw4o6,prefix4len=32, " ZONE_MAP=wan
	[ "$(dyn | jq -c '[.proto, .type, .zone]')" = '["map","lw4o6","wan"]' ]
	rm -f "$T/calls"
	run script updated
	[ "$(dyn)" = '{"name":"wan_464xlat","proto":"464xlat","tunlink":"wan"}' ]
	rm -f "$T/calls"
	# a failing bus call still ends with status 0
	printf '#!/bin/sh\nexit 4\n' > "$T/bin/vesk"
	run script updated AFTR=aftr.example.net
	[ "$output" = "exit 0" ]
}

@test "state script: without the sub-interface's handler nothing is added" {
	run script updated AFTR=aftr.example.net
	[ "$output" = "exit 0" ]
	! grep -q add_dynamic "$T/calls"
}

@test "with the image's protocol API: the handler's command and one update per report on the bus" {
	[ -f "$IMAGE_ROOT/lib/varnid/varnid-proto.sh" ] || skip "no protocol-handler API in the image"
	run dev_sh_real '
/lib/varnid/proto/dhcpv6.sh dhcpv6 setup wan "{\"reqaddress\":\"try\",\"reqprefix\":\"auto\",\"zone\":\"wan\"}" eth1
/lib/varnid/proto/dhcpv6.sh dhcpv6 renew wan "{}" eth1
env INTERFACE=wan ZONE=wan "RDNSS=2001:db8::53" "DOMAINS=example.org" \
	"PREFIXES=2001:db8:1::/56,3600,7200" "ADDRESSES=2001:db8::10/128,3600,7200" \
	"RA_ROUTES=::/0,fe80::1,1800,512" /lib/varnid/dhcpv6.script eth1 bound'
	[ "$status" -eq 0 ]
	run calls
	[ "${#lines[@]}" -eq 4 ]
	j() { printf '%s' "${lines[$1]#call network.interface notify_proto }" | jq -c "$2"; }
	[ "$(j 0 '[.action, .interface, .command]')" = '[1,"wan",["/usr/sbin/pelkast","-s","/lib/varnid/dhcpv6.script","-N","try","-P","0","-t","120","eth1"]]' ]
	[ "$(j 0 '.env')" = '["INTERFACE=wan","ZONE=wan"]' ]
	[ "$(j 1 '[.action, .interface, .signal > 0]')" = '[2,"wan",true]' ]
	[ "$(j 2 '[.action, .interface, ."link-up"]')" = '[0,"wan",false]' ]
	[ "$(j 3 '[.action, ."link-up", .dns, .dns_search, .data]')" = '[0,true,["2001:db8::53"],["example.org"],{"zone":"wan"}]' ]
	[ "$(j 3 '.ip6addr')" = '[{"ipaddr":"2001:db8::10","mask":"128","preferred":3600,"valid":7200}]' ]
	[ "$(j 3 '.ip6prefix')" = '[{"address":"2001:db8:1::/56","preferred":3600,"valid":7200}]' ]
	[ "$(j 3 '.routes6')" = '[{"target":"::","netmask":"0","gateway":"fe80::1","metric":512,"valid":1800}]' ]
}
