#!/bin/sh
# Runs inside a booted device: the JSON-RPC endpoint /vesk and the command
# runner /cgi-bin/cgi-exec against the image's session daemon, asked by
# curl from the LAN host.
set -u

DEV=http://192.168.1.1
TMPD=/tmp/sorvex-test
ZERO=00000000000000000000000000000000
fails=0

. "$SIM_DIR/lib/checks.sh"
lan() { sim-host lan "$@"; }
rpc() { lan curl -s --max-time 30 -H 'Content-Type: application/json' --data-binary "$1" "$DEV/vesk"; }
call() { # call <id> <session> <object> <method> [<arguments>]
	rpc "{\"jsonrpc\":\"2.0\",\"id\":$1,\"method\":\"call\",\"params\":[\"$2\",\"$3\",\"$4\"${5:+,$5}]}"
}
exec_cmd() { # exec_cmd <session> <command line>
	lan curl -s --max-time 30 -w '%{http_code}' --data-urlencode "sessionid=$1" \
		--data-urlencode "command=$2" "$DEV/cgi-bin/cgi-exec"
}
answers() { [ -n "$(call 0 "$ZERO" session access '{"scope":"vesk","object":"session","function":"login"}')" ]; }
can_login() { call 0 "$ZERO" session access '{"scope":"vesk","object":"session","function":"login"}' | grep -q '"access":true'; }

mkdir -p "$TMPD"
# Test grants: the unauthenticated session may log in; the group that root's
# login grants may read the board, run one echo and print its environment.
# The interface's own groups would grant root's login far more (reboot too).
rm -f /usr/share/wemp/acl.d/*.json
cat > /usr/share/wemp/acl.d/sorvex-test.json <<'EOF'
{
	"unauthenticated": {
		"description": "login",
		"read": { "vesk": { "session": [ "access", "login" ] } }
	},
	"sorvex-test": {
		"description": "test grants",
		"read": {
			"vesk": { "system": [ "board" ], "nosuch.object": [ "x" ] },
			"cgi-xfer": [ "exec" ],
			"file": { "/bin/echo hello *": [ "exec" ], "/usr/bin/env": [ "exec" ] }
		}
	}
}
EOF
/etc/init.d/wemp restart
wait_for 20 answers || {
	echo "FAIL /vesk does not answer"
	logread | tail -30
	exit 1
}
wait_for 10 can_login || fail "the test ACL did not load"

# ---- JSON-RPC: errors before the bus ----
check "not JSON" '{"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}}' "$(rpc 'hello')"
check "jsonrpc 1.0" '{"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}}' \
	"$(rpc '{"jsonrpc":"1.0","id":1,"method":"call","params":[]}')"
check "unknown method" '{"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found"}}' \
	"$(rpc '{"jsonrpc":"2.0","id":4,"method":"exec"}')"
check "session inside the arguments" \
	'{"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid parameters"}}' \
	"$(call 5 "$ZERO" system board "{\"vesk_rpc_session\":\"$ZERO\"}")"
check "GET: 405" 405 "$(lan curl -s -o /dev/null -w '%{http_code}' "$DEV/vesk")"

# ---- without a session ----
check "unauthenticated call refused" \
	'{"jsonrpc":"2.0","id":6,"error":{"code":-32002,"message":"Access denied"}}' \
	"$(call 6 "$ZERO" system board)"
check "unknown session" \
	'{"jsonrpc":"2.0","id":7,"error":{"code":-32001,"message":"Session not found"}}' \
	"$(call 7 0123456789abcdef0123456789abcdef system board)"

# ---- login and calls with the session ----
login=$(call 8 "$ZERO" session login '{"username":"root","password":""}')
sid=$(echo "$login" | sed -n 's/.*"vesk_rpc_session":"\([0-9a-f]\{32\}\)".*/\1/p')
if [ -n "$sid" ]; then ok "login through /vesk"; else fail "login through /vesk: $login"; fi
board=$(call 9 "$sid" system board)
case "$board" in
'{"jsonrpc":"2.0","id":9,"result":[0,{'*) ok "granted call answered" ;;
*) fail "granted call: $board" ;;
esac
check "method the session lacks" \
	'{"jsonrpc":"2.0","id":10,"error":{"code":-32002,"message":"Access denied"}}' \
	"$(call 10 "$sid" system reboot)"
check "granted object that does not exist" \
	'{"jsonrpc":"2.0","id":11,"error":{"code":-32000,"message":"Object not found"}}' \
	"$(call 11 "$sid" nosuch.object x)"
batch=$(rpc "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$sid\",\"system\",\"reboot\"]},{\"jsonrpc\":\"1.0\"}]")
check "batch answered in order" \
	'[{"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Access denied"}},{"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"}}]' \
	"$batch"
list=$(rpc '{"jsonrpc":"2.0","id":12,"method":"list","params":["session"]}')
case "$list" in
*'"session":{'*'"vesk_rpc_session":"string"'*) ok "list gives signatures" ;;
*) fail "list: $list" ;;
esac

# ---- the command runner ----
out=$(exec_cmd "$sid" "/bin/echo hello world")
check "permitted command runs" "hello world
200" "$out"
check "other command refused" 403 "$(exec_cmd "$sid" "/bin/echo bye" | tail -n 1)"
check "no session refused" 403 "$(exec_cmd "$ZERO" "/bin/echo hello world" | tail -n 1)"
check "malformed session refused" 403 "$(exec_cmd "../../etc" "/bin/echo hello world" | tail -n 1)"
exec_cmd "$sid" /usr/bin/env > "$TMPD/env"
for want in REMOTE_ADDR=192.168.1.100 SERVER_ADDR=192.168.1.1; do
	if grep -qxF "$want" "$TMPD/env"; then ok "command sees $want"; else fail "command lacks $want"; fi
done
if grep -q '^HTTP_' "$TMPD/env"; then fail "command sees request headers"; else ok "command without request headers"; fi
# shellcheck disable=SC2016 # the words are meant literally
check "shell syntax is no shell" 'hello $(id); id
200' "$(exec_cmd "$sid" '/bin/echo hello $(id); id')"

# ---- a session daemon that comes back under a new bus object id ----
/etc/init.d/wemp restart
if wait_for 20 can_login; then ok "restarted session daemon answers"; else fail "no answer after the session daemon restarted"; fi

[ "$fails" -eq 0 ] || {
	logread | grep -E 'sorvex|wemp' | tail -20
	exit 1
}
