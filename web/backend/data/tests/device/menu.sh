#!/bin/sh
# Runs inside a booted device: admin/menu through sorvex and wemp for logins
# limited to some ACL groups, and a page whose group is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
DEV=http://192.168.1.1
T=/tmp/yuvo-menu-test
fails=0
. "$SIM_DIR/lib/checks.sh"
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

# What wemp makes of the group files: the groups of a limited login, and
# for a login holding every group the union of all grants.
vesk call session access "{\"vesk_rpc_session\":\"$ops\"}" > "$T/ops.acl"
check "a limited login's groups" \
	'{"yuvo-base": ["read", "write"], "yuvo-mod-network-diagnostics": ["read", "write"], "yuvo-mod-status-index": ["read"], "yuvo-mod-status-realtime": ["read"], "yuvo-mod-system-ssh": ["read"]}' \
	"$(python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin)["access-group"], sort_keys=True))' < "$T/ops.acl")"
vesk call session access "{\"vesk_rpc_session\":\"$root\"}" > "$T/root.acl"
if python3 "$here/../tables.py" access "$here/../acl.table" < "$T/root.acl" > "$T/union"; then
	ok "every group's grants in wemp"
else
	fail "every group's grants in wemp: $(cat "$T/union")"
fi
# The unauthenticated group of both files.
for grant in session:login yuvo:getFeatures; do
	got=$(vesk call session access "{\"vesk_rpc_session\":\"00000000000000000000000000000000\",\"scope\":\"vesk\",\"object\":\"${grant%%:*}\",\"function\":\"${grant#*:}\"}" |
		jsonfilter -e '@.access')
	check "unauthenticated $grant" "true" "$got"
done
# The interface's bus ACL lets nobody ask for the board, nothing else.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups vesk call "$@" >/dev/null 2>&1; }
if as_nobody system board && as_nobody system info; then ok "nobody may call system board and info"; else
	fail "nobody may call system board and info"; fi
if as_nobody session access '{}'; then fail "nobody may call only what is granted"; else
	ok "nobody may call only what is granted"; fi

rm -rf "$T"
[ "$fails" -eq 0 ]
