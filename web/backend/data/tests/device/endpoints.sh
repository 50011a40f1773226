#!/bin/sh
# Runs inside a booted device: the translation table and the bus fallback
# admin/vesk through sorvex, the fallback's replies compared with those of
# the server's own /vesk.
set -u
here=$(cd "$(dirname "$0")" && pwd)
DEV=http://192.168.1.1
T=/tmp/yuvo-endpoints-test
fails=0
. "$SIM_DIR/lib/checks.sh"
. "$here/web_setup.sh"

# Translations: none installed, then two archives of one language.
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/translations/de" > "$T/tr"
check "translations status" "HTTP/1.1 200 OK" "$(status "$T/tr")"
check "translations type" "application/javascript; charset=utf-8" "$(header "$T/tr" Content-Type)"
check "no catalogue: not cached" "no-cache" "$(header "$T/tr" Cache-Control)"
check "no catalogue: no tag" "" "$(header "$T/tr" ETag)"
check "no catalogue: empty table" "window.TR=[]" "$(body "$T/tr")"
dir=/usr/lib/lua/yuvo/i18n
mkdir -p "$dir"
python3 "$here/make_catalog.py" "$dir/base.de.ymo" 0000beef=Speichern 00c0ffee=Abbrechen
python3 "$here/make_catalog.py" "$dir/extra.de.ymo" 0badcafe=Anwenden
tag() { stat -c '%i %s %Y' "$1" | awk '{ printf "%x-%x-%x", $1, $2, $3 }'; }
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/translations/de-AT" > "$T/tr"
check "catalogue: cached" "public, max-age=31536000" "$(header "$T/tr" Cache-Control)"
check "catalogue: every archive in the tag" "$(tag "$dir/base.de.ymo")-$(tag "$dir/extra.de.ymo")" \
	"$(header "$T/tr" ETag)"
check "catalogue: the table" '{"0000beef": "Speichern", "00c0ffee": "Abbrechen", "0badcafe": "Anwenden"}' \
	"$(body "$T/tr" | sed 's/^window\.TR=//' | python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))')"
python3 "$here/make_catalog.py" "$dir/extra.de.ymo" 0badcafe=Anwenden 0badcaff=Neu
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/translations/de" > "$T/tr2"
if [ "$(header "$T/tr2" ETag)" != "$(header "$T/tr" ETag)" ]; then ok "a changed archive changes the tag"; else
	fail "a changed archive changes the tag"; fi
rm -f "$dir/base.de.ymo"
lan curl -s -i --max-time 30 "$DEV/cgi-bin/yuvo/admin/translations/de" > "$T/tr3"
check "without the base archive: not cached" "no-cache" "$(header "$T/tr3" Cache-Control)"

# The bus fallback against /vesk: the same request to both.
root=$(login root 192.168.1.1)
[ -n "$root" ] || fail "root login"
zero=00000000000000000000000000000000
both() { # both <what> <request>
	lan curl -s -i --max-time 30 -H 'Content-Type: application/json' -d "$2" \
		"$DEV/cgi-bin/yuvo/admin/vesk" > "$T/fb"
	lan curl -s --max-time 30 -H 'Content-Type: application/json' -d "$2" "$DEV/vesk" > "$T/ref"
	check "$1: status 200" "HTTP/1.1 200 OK" "$(status "$T/fb")"
	check "$1: type" "application/json" "$(header "$T/fb" Content-Type)"
	check "$1" "$(python3 "$here/rpc_compare.py" < "$T/ref")" "$(body "$T/fb" | python3 "$here/rpc_compare.py")"
}
fallback() { # fallback <request>: the canonical reply of admin/vesk
	lan curl -s --max-time 30 -H 'Content-Type: application/json' -d "$1" "$DEV/cgi-bin/yuvo/admin/vesk" |
		python3 "$here/rpc_compare.py"
}
both "call with a session" \
	"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"$root\",\"dalk\",\"get\",{\"config\":\"yuvo\",\"section\":\"main\",\"option\":\"lang\"}]}"
check "call with a session: the value" '{"id": 1, "jsonrpc": "2.0", "result": [0, {"value": "auto"}]}' "$(body "$T/fb" | python3 "$here/rpc_compare.py")"
both "call without a session" \
	"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"call\",\"params\":[\"$zero\",\"dalk\",\"get\",{\"config\":\"yuvo\"}]}"
check "call without a session: refused" '{"error": {"code": -32002, "message": "Access denied"}, "id": 2, "jsonrpc": "2.0"}' \
	"$(body "$T/fb" | python3 "$here/rpc_compare.py")"
both "unauthenticated grant" \
	"{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"method\":\"call\",\"params\":[\"$zero\",\"session\",\"access\",{\"scope\":\"vesk\",\"object\":\"session\",\"function\":\"login\"}]}"
both "failing call" \
	"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"call\",\"params\":[\"$root\",\"dalk\",\"get\",{\"config\":\"nosuchpackage\"}]}"
both "method without data" \
	"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"call\",\"params\":[\"$root\",\"session\",\"set\",{\"values\":{\"x\":\"1\"}}]}"
both "list of objects" '{"jsonrpc":"2.0","id":6,"method":"list"}'
both "list of a signature" '{"jsonrpc":"2.0","id":7,"method":"list","params":["session","nosuchobject"]}'
check "signature type names" '"string"' \
	"$(body "$T/fb" | python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin)["result"]["session"]["access"]["vesk_rpc_session"]))')"
both "list with a bad name" '{"jsonrpc":"2.0","id":8,"method":"list","params":["session",5]}'
both "batch in order" \
	"[{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"list\",\"params\":[\"dalk\"]},{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"nosuch\"}]"
check "batch: two replies" "10 11" "$(body "$T/fb" | python3 -c 'import json, sys; print(*[r["id"] for r in json.load(sys.stdin)])')"
both "old protocol version" '{"jsonrpc":"1.0","id":12,"method":"list"}'
both "session in the arguments" \
	"{\"jsonrpc\":\"2.0\",\"id\":13,\"method\":\"call\",\"params\":[\"$root\",\"dalk\",\"get\",{\"vesk_rpc_session\":\"$root\"}]}"
both "no JSON" 'this is not json'
# Where the fallback answers differently by design: no session reads as
# no access, short parameters are an invalid request without id.
check "unknown session" '{"error": {"code": -32002, "message": "Access denied"}, "id": 3, "jsonrpc": "2.0"}' \
	"$(fallback "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"call\",\"params\":[\"0123456789abcdef0123456789abcdef\",\"dalk\",\"get\",{\"config\":\"yuvo\"}]}")"
check "short parameters" '{"error": {"code": -32600, "message": "Invalid parameters"}, "jsonrpc": "2.0"}' \
	"$(fallback '{"jsonrpc":"2.0","id":14,"method":"call","params":["x","y"]}')"
# Bodies from a file, given to curl on its standard input.
pad() { # pad <spaces before> <newlines after> <request>
	python3 -c 'import sys; sys.stdout.write(" " * int(sys.argv[1]) + sys.argv[3] + "\n" * int(sys.argv[2]))' "$@"
}
fromfile() {
	lan curl -s --max-time 30 -H 'Content-Type: application/json' --data-binary @- \
		"$DEV/cgi-bin/yuvo/admin/vesk" < "$1" | python3 "$here/rpc_compare.py"
}
lang="{\"jsonrpc\":\"2.0\",\"id\":16,\"method\":\"call\",\"params\":[\"$root\",\"dalk\",\"get\",{\"config\":\"yuvo\",\"section\":\"main\",\"option\":\"lang\"}]}"
pad 1048000 0 "$lang" > "$T/within"
check "body within the bound" '{"id": 16, "jsonrpc": "2.0", "result": [0, {"value": "auto"}]}' "$(fromfile "$T/within")"
pad 1048600 0 "$lang" > "$T/past"
check "body past the bound" '{"error": {"code": -32700, "message": "Parse error"}, "jsonrpc": "2.0"}' "$(fromfile "$T/past")"
pad 5000 3000 "$lang" > "$T/pieces"
check "body in pieces" '{"id": 16, "jsonrpc": "2.0", "result": [0, {"value": "auto"}]}' "$(fromfile "$T/pieces")"
check "form body" '{"error": {"code": -32700, "message": "Parse error"}, "jsonrpc": "2.0"}' \
	"$(lan curl -s --max-time 30 -d 'a={"jsonrpc":"2.0"}' "$DEV/cgi-bin/yuvo/admin/vesk" | python3 "$here/rpc_compare.py")"
rm -rf "$T"
[ "$fails" -eq 0 ]
