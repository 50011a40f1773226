#!/bin/sh
# Runs inside a booted device: the changes dialog's cycle through sorvex and
# wemp. A staged LAN address applied with rollback and confirmed stays; a
# second one left unconfirmed is rolled back by wemp and the old address
# comes back on the LAN device; apply without rollback; revert.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2034 # DEV is read by web_setup.sh
DEV=http://192.168.1.1
T=/tmp/yuvo-apply-test
fails=0
. "$SIM_DIR/lib/checks.sh"
holds() { # holds <what> <command...>
	what=$1
	shift
	if "$@"; then ok "$what"; else fail "$what"; fi
}
. "$here/web_setup.sh"

dev=$(vesk -S call network.interface.lan status | jsonfilter -e '@.l3_device')
sid=$(login root 192.168.1.1)
[ -n "$sid" ] || fail "login"
token=$(vesk call session get "{\"vesk_rpc_session\":\"$sid\"}" | jsonfilter -e '@.values.token')

# stage <device address> <new LAN address>: dalk.set through /vesk
stage() {
	lan curl -s --max-time 30 -H 'Content-Type: application/json' -d \
		"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$sid\",\"dalk\",\"set\",{\"config\":\"network\",\"section\":\"lan\",\"values\":{\"ipaddr\":\"$2\"}}]}" \
		"http://$1/vesk" > "$T/stage"
	grep -q '"result":\[0\]' "$T/stage" || fail "stage $2: $(cat "$T/stage")"
}
# post <device address> <endpoint> <fields...>: the reply with headers
post() {
	a=$1
	e=$2
	shift 2
	lan curl -s -i --max-time 30 -b "sysauth=$sid" "$@" "http://$a/cgi-bin/yuvo/admin/dalk/$e"
}
# address <address> present|absent: waits up to 60 s for the LAN device
address() {
	n=0
	while :; do
		if ip -4 addr show dev "$dev" | grep -q "inet $1/"; then
			[ "$2" = present ] && return 0
		else
			[ "$2" = absent ] && return 0
		fi
		n=$((n + 1))
		[ "$n" -le 600 ] || return 1
		sleep 0.1
	done
}
committed() { dalk get network.lan.ipaddr; }

# Applied with rollback, confirmed at the new address: kept.
stage 192.168.1.1 192.168.1.2
post 192.168.1.1 apply_rollback -d "token=$token" > "$T/apply"
check "apply with rollback" "HTTP/1.1 200 OK" "$(status "$T/apply")"
check "apply reply type" "application/json" "$(header "$T/apply" Content-Type)"
rb=$(body "$T/apply" | jsonfilter -e '@.token')
holds "rollback token" [ -n "$rb" ]
holds "new address on $dev" address 192.168.1.2 present
check "committed at once" "192.168.1.2" "$(committed)"
post 192.168.1.2 confirm -d "token=wrong$rb" > "$T/wrong"
check "wrong rollback token" "HTTP/1.1 403 Permission denied" "$(status "$T/wrong")"
check "wrong token body" "Permission denied" "$(body "$T/wrong")"
post 192.168.1.2 confirm -d "token=$rb" > "$T/confirm"
check "confirm" "HTTP/1.1 200 OK" "$(status "$T/confirm")"
check "confirm body" "OK" "$(body "$T/confirm")"
post 192.168.1.2 confirm -d "token=$rb" > "$T/again"
check "nothing pending" "HTTP/1.1 204 No data" "$(status "$T/again")"
check "nothing pending: no body" "" "$(body "$T/again")"

# Applied with rollback and left: wemp restores the confirmed address.
stage 192.168.1.2 192.168.1.3
post 192.168.1.2 apply_rollback -d "token=$token" > "$T/apply2"
check "second apply" "HTTP/1.1 200 OK" "$(status "$T/apply2")"
holds "second address on $dev" address 192.168.1.3 present
stage 192.168.1.3 192.168.1.9
post 192.168.1.3 apply_rollback -d "token=$token" > "$T/refused"
case $(status "$T/refused") in
"HTTP/1.1 200"*) fail "apply while one is pending: $(status "$T/refused")" ;;
*) ok "apply while one is pending refused: $(status "$T/refused")" ;;
esac
post 192.168.1.3 revert -d "token=$token" > "$T/revert0"
check "staged change dropped" "HTTP/1.1 200 OK" "$(status "$T/revert0")"
# The rollback comes after at least 90 s; wait up to 150 s.
n=0
until [ "$(committed)" = 192.168.1.2 ] || [ "$n" -ge 1500 ]; do
	n=$((n + 1))
	sleep 0.1
done
check "rolled back in the store" "192.168.1.2" "$(committed)"
holds "old address back on $dev" address 192.168.1.2 present
holds "rolled-back address gone" address 192.168.1.3 absent
post 192.168.1.2 confirm -d "token=$(body "$T/apply2" | jsonfilter -e '@.token')" > "$T/late"
check "confirm after the rollback" "HTTP/1.1 204 No data" "$(status "$T/late")"

# Applied without rollback: committed and applied, nothing pending.
stage 192.168.1.2 192.168.1.4
post 192.168.1.2 apply_unchecked -d "token=$token" > "$T/unchecked"
check "apply unchecked" "HTTP/1.1 200 OK" "$(status "$T/unchecked")"
check "apply unchecked body" "OK" "$(body "$T/unchecked")"
check "unchecked committed" "192.168.1.4" "$(committed)"
holds "unchecked address on $dev" address 192.168.1.4 present

# Revert drops what the session staged, package by package.
stage 192.168.1.4 192.168.1.5
lan curl -s --max-time 30 -H 'Content-Type: application/json' -d \
	"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$sid\",\"dalk\",\"set\",{\"config\":\"system\",\"section\":\"@system[0]\",\"values\":{\"hostname\":\"renamed\"}}]}" \
	"http://192.168.1.4/vesk" > /dev/null
changes() {
	lan curl -s --max-time 30 -H 'Content-Type: application/json' -d \
		"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$sid\",\"dalk\",\"changes\",{}]}" \
		"http://192.168.1.4/vesk" | python3 -c 'import json, sys; print(*sorted(k for k, v in json.load(sys.stdin)["result"][1]["changes"].items() if v))'
}
check "staged before revert" "network" "$(changes | grep -o network)"
lan curl -s -i --max-time 30 -b "sysauth=$sid" "http://192.168.1.4/cgi-bin/yuvo/admin/dalk/revert" > "$T/getrevert"
check "revert wants POST" "HTTP/1.1 405 Method Not Allowed" "$(status "$T/getrevert")"
post 192.168.1.4 revert -d "token=$token" > "$T/revert"
check "revert" "HTTP/1.1 200 OK" "$(status "$T/revert")"
check "revert body" "OK" "$(body "$T/revert")"
check "nothing staged after revert" "" "$(changes)"
check "store unchanged by revert" "192.168.1.4" "$(committed)"

[ "$fails" -eq 0 ] || logread | tail -n 30
rm -rf "$T"
[ "$fails" -eq 0 ]
