#!/bin/sh
# shellcheck disable=SC2154 # T comes from the sourcing script
# Sourced inside a booted device: the installed menu and ACL files as they
# are, a fixture theme, logins limited to some groups (password "secret"
# for every user), the CGI behind the sanitizer runtimes if any, and a wait until
# sorvex and wemp answer. Needs $T, $DEV and fail().
src=$(cd "$(dirname "$0")/../../../../.." && pwd)
mkdir -p "$T" /usr/lib/lua/yuvo/view/themes
cp -r "$src/web/backend/view/tests/theme/themes/testtheme" /usr/lib/lua/yuvo/view/themes/
sed -i "s|option mediaurlbase .*|option mediaurlbase '/yuvo-static/testtheme'|" /etc/config/yuvo
# shellcheck disable=SC2016 # a password hash, not an expansion
hash='$1$yuvotest$IjG72n17YoxfcNfNRenxw/'
sed -i "s|option password '\\\$p\\\$root'|option password '$hash'|" /etc/config/wemp
grep -q 'yuvotest' /etc/config/wemp || fail "password set"
# user <name> <read groups> <write groups>
user() {
	{
		printf "\nconfig login\n\toption username '%s'\n\toption password '%s'\n" "$1" "$hash"
		for g in $2; do printf "\tlist read '%s'\n" "$g"; done
		for g in $3; do printf "\tlist write '%s'\n" "$g"; done
	} >> /etc/config/wemp
}
user basic "yuvo-base" "yuvo-base"
user ops "yuvo-base yuvo-mod-status-index yuvo-mod-status-realtime yuvo-mod-system-ssh yuvo-mod-network-diagnostics" \
	"yuvo-base yuvo-mod-network-diagnostics"
user halfadmin "yuvo-base yuvo-mod-system-config" "yuvo-base yuvo-mod-system-config"

. "$src/web/backend/dispatch/tests/device/serve.sh"

lan() { sim-host lan "$@"; }
header() { tr -d '\r' < "$1" | sed -n "s/^$2: //p" | head -n 1; }
status() { head -n 1 "$1" | tr -d '\r'; }
body() { tr -d '\r' < "$1" | sed '1,/^$/d'; }
# login <user> <address>: prints the session id of a web login
login() {
	lan curl -s -i --max-time 30 -d "yuvo_username=$1" -d yuvo_password=secret \
		"http://$2/cgi-bin/yuvo/admin" > "$T/login.$1"
	header "$T/login.$1" Set-Cookie | sed -n 's/^sysauth=\([0-9a-f]\{32\}\);.*/\1/p'
}
