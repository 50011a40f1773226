#!/bin/sh
# Runs inside a booted device: admin/menu through sorvex and wemp for logins
# limited to some ACL groups, and a page whose group is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
DEV=http://192.168.1.1
T=/tmp/yuvo-menu-test
fails=0
ok() { echo "ok $*"; }
fail() {
	echo "FAIL $*"
	fails=$((fails + 1))
}
check() { # check <what> <expected> <actual>
	if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}
. "$here/web_setup.sh"

# menu <session id or empty> <python arguments...>
menu() {
	sid=$1
	shift
	if [ -n "$sid" ]; then
		lan curl -s --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/menu"
	else
		lan curl -s --max-time 30 "$DEV/cgi-bin/yuvo/admin/menu"
	fi | python3 "$here/menu_view.py" "$@"
}

lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/menu" > "$T/anon"
check "menu status" "HTTP/1.1 200 OK" "$(status "$T/anon")"
check "menu type" "application/json" "$(header "$T/anon" Content-Type)"
# Without a cookie no node with an ACL dependency is satisfied.
check "no cookie: no ACL node satisfied" "" "$(menu "" acl | grep -v ' False$')"
check "no cookie: nothing drawn" "" "$(menu "" shown)"

basic=$(login basic 192.168.1.1)
[ -n "$basic" ] || fail "basic login"
check "yuvo-base alone draws Logout only" "admin
admin/logout" "$(menu "$basic" shown)"
lan curl -s -i --max-time 30 -b "sysauth=$basic" "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/overview"
check "overview without its group" "HTTP/1.1 403 Forbidden" "$(status "$T/overview")"
check "403 without a body" "" "$(body "$T/overview")"
# The root URL lands on the overview too.
lan curl -s -i --max-time 30 -b "sysauth=$basic" "$DEV/cgi-bin/yuvo/" > "$T/root"
check "root URL without the overview's group" "HTTP/1.1 403 Forbidden" "$(status "$T/root")"

wireless=
if dalk -q get wireless.@wifi-device[0] >/dev/null 2>&1; then
	wireless="
admin/status/realtime/wireless"
fi
ops=$(login ops 192.168.1.1)
check "groups held read-only and read-write" "admin
admin/logout
admin/network
admin/network/diagnostics
admin/status
admin/status/overview ro
admin/status/realtime ro
admin/status/realtime/bandwidth
admin/status/realtime/connections
admin/status/realtime/load$wireless" "$(menu "$ops" shown | sort)"
# Its children carry no group of their own; the parent's still guards them.
lan curl -s -i --max-time 30 -b "sysauth=$ops" "$DEV/cgi-bin/yuvo/admin/network/firewall/zones" > "$T/zones"
check "firewall child without the parent's group" "HTTP/1.1 403 Forbidden" "$(status "$T/zones")"
lan curl -s -i --max-time 30 -b "sysauth=$ops" "$DEV/cgi-bin/yuvo/admin/network/diagnostics" > "$T/diag"
check "page of a held group" "HTTP/1.1 200 OK" "$(status "$T/diag")"

# admin/system/admin needs both of its groups.
half=$(login halfadmin 192.168.1.1)
check "one of two groups" "False" "$(menu "$half" node admin/system/admin)"
lan curl -s -i --max-time 30 -b "sysauth=$half" "$DEV/cgi-bin/yuvo/admin/system/admin/password" > "$T/pw"
check "page below a node lacking a group" "HTTP/1.1 403 Forbidden" "$(status "$T/pw")"
check "system page of the held group" "True" "$(menu "$half" node admin/system/system)"

root=$(login root 192.168.1.1)
check "root: every group" "" "$(menu "$root" acl | grep -v ' True$')"
check "mounts never satisfied" "False" "$(menu "$root" node admin/system/mounts)"
check "empty sections not satisfied" "False False" \
	"$(menu "$root" node admin/services) $(menu "$root" node admin/vpn)"
lan curl -s -i --max-time 30 -b "sysauth=$root" "$DEV/cgi-bin/yuvo/admin/network/remote_addr/x" > "$T/remote"
check "controller that is not installed" "HTTP/1.1 500 Internal Server Error" "$(status "$T/remote")"

rm -rf "$T"
[ "$fails" -eq 0 ]
