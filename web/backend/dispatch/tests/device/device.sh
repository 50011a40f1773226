#!/bin/sh
# Runs inside a booted device: the interface's CGI behind sorvex with the
# test menu and theme, logins against wemp. Prints "ok ..." per check.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2034 # tests and T are read by setup.sh
tests=$(cd "$here/.." && pwd)
DEV=http://192.168.1.1
T=/tmp/yuvo-dispatch-test
fails=0

. "$SIM_DIR/lib/checks.sh"
has() { # has <what> <text> <file>
	if grep -qF -- "$2" "$3"; then ok "$1"; else fail "$1: no '$2' in $3"; fi
}
hasnt() {
	if grep -qF -- "$2" "$3"; then fail "$1: '$2' in $3"; else ok "$1"; fi
}
lan() { sim-host lan "$@"; }
header() { tr -d '\r' < "$1" | sed -n "s/^$2: //p" | head -n 1; }
status() { head -n 1 "$1" | tr -d '\r'; }

. "$here/setup.sh"

# The start page points at the interface.
lan curl -s --max-time 10 "$DEV/" > "$T/index"
has "start page" 'URL=cgi-bin/yuvo/' "$T/index"

# No session: the login page with 403 and the login header.
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/nologin"
check "login page status" "HTTP/1.1 403 Forbidden" "$(status "$T/nologin")"
check "login required header" "yes" "$(header "$T/nologin" X-Yuvo-Login-Required)"
has "login form" 'name="yuvo_password"' "$T/nologin"
# A node without a login page: the bare 403.
lan curl -s -i --max-time 30 -X OPTIONS "$DEV/cgi-bin/yuvo/admin/dalk/apply_rollback" > "$T/bare"
check "bare 403" "HTTP/1.1 403 Forbidden" "$(status "$T/bare")"
check "bare 403 login header" "yes" "$(header "$T/bare" X-Yuvo-Login-Required)"

# Wrong password.
lan curl -s -i --max-time 30 -d yuvo_username=root -d yuvo_password=wrong \
	"$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/wrong"
check "wrong password status" "HTTP/1.1 403 Forbidden" "$(status "$T/wrong")"
has "invalid login notice" "Invalid username and/or password!" "$T/wrong"
check "no cookie on failure" "" "$(header "$T/wrong" Set-Cookie)"

# Right password: the cookie and a redirect to the same page.
lan curl -s -i --max-time 30 -d yuvo_username=root -d yuvo_password=secret \
	"$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/right"
check "login status" "HTTP/1.1 302 Found" "$(status "$T/right")"
check "redirect" "/cgi-bin/yuvo/admin/status/overview" "$(header "$T/right" Location)"
cookie=$(header "$T/right" Set-Cookie)
sid=$(echo "$cookie" | sed -n 's/^sysauth=\([0-9a-f]\{32\}\); path=\/cgi-bin\/yuvo\/; SameSite=Strict; HttpOnly$/\1/p')
if [ -n "$sid" ]; then ok "session cookie"; else fail "session cookie: $cookie"; fi
sleep 0.5
logread > "$T/log" 2>/dev/null || true
has "accepted login logged" "yuvo: accepted login on /admin/status/overview for root from 192.168.1.100" "$T/log"
has "failed login logged" "yuvo: failed login on /admin/status/overview for root from 192.168.1.100" "$T/log"

# The session is in wemp with its token.
token=$(vesk call session get "{\"vesk_rpc_session\":\"$sid\"}" | jsonfilter -e '@.values.token')
if [ ${#token} -eq 32 ]; then ok "token in wemp"; else fail "token in wemp: $token"; fi

# The frame page with the session.
lan curl -s -i --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/page"
check "page status" "HTTP/1.1 200 OK" "$(status "$T/page")"
has "frame head" '<body class="testtheme">' "$T/page"
has "environment token" "\"token\": \"$token\"" "$T/page"
has "status shell" '<h2 name="content">Status</h2>' "$T/page"

# POST-only node: GET is 405, a missing or wrong token 403, the right one passes.
lan curl -s -i --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/dalk/revert" > "$T/get"
check "GET on POST node" "HTTP/1.1 405 Method Not Allowed" "$(status "$T/get")"
check "Allow header" "POST" "$(header "$T/get" Allow)"
lan curl -s -i --max-time 30 -b "sysauth=$sid" -d x=1 "$DEV/cgi-bin/yuvo/admin/dalk/revert" > "$T/notoken"
check "missing token" "HTTP/1.1 403 Forbidden" "$(status "$T/notoken")"
has "token page" "Form token mismatch" "$T/notoken"
lan curl -s -i --max-time 30 -b "sysauth=$sid" -d "token=$token" "$DEV/cgi-bin/yuvo/admin/dalk/revert" > "$T/token"
check "right token" "HTTP/1.1 200 OK" "$(status "$T/token")"

# setuser and setgroup: the action runs as nobody without supplementary groups.
got=$(lan curl -s --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/ident")
check "identity switched" "uid=65534 groups=" "$got"

# A pending apply of this session: its countdown is not on the login page.
vesk call session set "{\"vesk_rpc_session\":\"00000000000000000000000000000000\",\"values\":{\"rollback\":{\"token\":\"rbtok123\",\"session\":\"$sid\",\"timeout\":$(($(date +%s) + 300))}}}" >/dev/null
lan curl -s --max-time 30 "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/login2"
hasnt "no rollback token on the login page" "rbtok123" "$T/login2"
lan curl -s --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/page2"
has "rollback token for the applying session" '"rbtok123"' "$T/page2"
vesk call session set '{"vesk_rpc_session":"00000000000000000000000000000000","values":{"rollback":{}}}' >/dev/null

# Logout ends the session in wemp.
lan curl -s -i --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/logout" > "$T/logout"
check "logout status" "HTTP/1.1 302 Found" "$(status "$T/logout")"
check "logout cookie" "sysauth=; expires=Thu, 01 Jan 1970 01:00:00 GMT; path=/cgi-bin/yuvo/" \
	"$(header "$T/logout" Set-Cookie)"
if vesk call session get "{\"vesk_rpc_session\":\"$sid\"}" >/dev/null 2>&1; then
	fail "session destroyed"
else
	ok "session destroyed"
fi
lan curl -s -i --max-time 30 -b "sysauth=$sid" "$DEV/cgi-bin/yuvo/admin/status/overview" > "$T/after"
check "old cookie refused" "HTTP/1.1 403 Forbidden" "$(status "$T/after")"

[ "$fails" -eq 0 ] || tail -n 20 "$T/log"
rm -rf "$T"
[ "$fails" -eq 0 ]
